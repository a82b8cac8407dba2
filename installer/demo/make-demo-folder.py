#!/usr/bin/env python3
"""Writes the text files of one demo setup folder and the source trees of its payloads.

    make-demo-folder.py --version N --files DIR --out SETUP_FOLDER --payloads PAYLOAD_SOURCES
                        [--client-file FILE]...

Every file below DIR (the sources, UTF-8 with LF line ends) is written with "@VERSION@" replaced by
N and with CR LF line ends, as Windows programs read them. XML files stay UTF-8 (they declare it);
every other text file (registry text files, INI files, list files, licences, the payloads' texts) is
read by 8-bit code in the ANSI code page of the target systems and is written in GBK (code page 936).
DIR/payloads/<package>/ goes to PAYLOAD_SOURCES/<package>/, everything else to SETUP_FOLDER. Each
--client-file (a built program) is copied into PAYLOAD_SOURCES/HalvoClient/. Every file of the
payload sources gets one fixed last-write time, so that the payloads built from them are the same
bytes for the same contents.
"""
import argparse
import os
import shutil
import sys

# 2026-01-01 00:00 UTC.
FIXED_TIME = 1767225600


def convert(text, name, version):
    text = text.replace("@VERSION@", str(version)).replace("\r\n", "\n").replace("\n", "\r\n")
    encoding = "utf-8" if name.lower().endswith(".xml") else "gbk"
    return text.encode(encoding)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", type=int, required=True)
    parser.add_argument("--files", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--payloads", required=True)
    parser.add_argument("--client-file", action="append", default=[])
    args = parser.parse_args()

    for folder, subfolders, names in os.walk(args.files):
        subfolders.sort()
        for name in sorted(names):
            source = os.path.join(folder, name)
            relative = os.path.relpath(source, args.files)
            parts = relative.split(os.sep)
            if parts[0] == "payloads":
                target = os.path.join(args.payloads, *parts[1:])
            else:
                target = os.path.join(args.out, *parts)
            with open(source, encoding="utf-8") as file:
                text = file.read()
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as file:
                file.write(convert(text, name, args.version))
    for program in args.client_file:
        shutil.copyfile(program, os.path.join(args.payloads, "HalvoClient", os.path.basename(program)))
    for folder, _, names in os.walk(args.payloads):
        for name in names:
            os.utime(os.path.join(folder, name), (FIXED_TIME, FIXED_TIME))
    return 0


if __name__ == "__main__":
    sys.exit(main())
