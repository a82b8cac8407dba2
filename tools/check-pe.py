#!/usr/bin/env python3
"""Checks the Windows binaries of a build.

  check-pe.py --objdump OBJDUMP imports [--system-only] BUILD_DIR_OR_FILE
      Every .dll and .exe may import only Windows system DLLs and the suite's own DLLs (a MinGW
      runtime DLL such as libstdc++-6.dll or zlib1.dll would be missing on a real Windows; Wine
      hides that). --system-only allows Windows system DLLs alone.
  check-pe.py --objdump OBJDUMP exports DLL DEF
      The DLL exports exactly the names and ordinals of its .def file ("Name @ordinal" lines).
  check-pe.py --objdump OBJDUMP stripped FILE_OR_DIR...
      Every .dll and .exe carries no debug sections: what ships is stripped, its debug information
      kept in a file beside it in the build tree.
"""
import argparse
import os
import re
import subprocess
import sys

SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
    "oleaut32.dll", "msvcrt.dll", "ntdll.dll", "ws2_32.dll", "shlwapi.dll", "comctl32.dll",
    "comdlg32.dll", "winhttp.dll", "wininet.dll", "version.dll", "wintrust.dll", "crypt32.dll",
    "rasapi32.dll", "msimg32.dll", "rpcrt4.dll", "userenv.dll", "setupapi.dll", "psapi.dll",
    "uxtheme.dll", "winmm.dll", "shfolder.dll", "secur32.dll", "bcrypt.dll", "imm32.dll",
    "iphlpapi.dll", "netapi32.dll", "wtsapi32.dll", "mpr.dll",
}
OWN_DLLS = {"tessel.dll", "deploy.dll"}


def pe_files(root):
    if os.path.isfile(root):
        yield root
        return
    for dirpath, dirnames, filenames in os.walk(root):
        # Wine's own programs in the build's prefixes (wineprefix, wineprefix-wqy) are not ours.
        dirnames[:] = [d for d in dirnames
                       if not d.startswith("wineprefix") and d not in ("own-prefixes", "googletest", "CMakeFiles")]
        for f in filenames:
            if f.lower().endswith((".dll", ".exe")):
                yield os.path.join(dirpath, f)


def imports(objdump, path):
    out = subprocess.run([objdump, "-p", path], check=True, capture_output=True, text=True).stdout
    return [m.group(1) for m in re.finditer(r"DLL Name:\s*(\S+)", out)]


def exports(objdump, path):
    out = subprocess.run([objdump, "-p", path], check=True, capture_output=True, text=True).stdout
    base = re.search(r"^Ordinal Base\s+(\d+)", out, re.M)
    table = out.split("[Ordinal/Name Pointer] Table", 1)
    if not base or len(table) < 2:
        return {}
    found = {}
    for m in re.finditer(r"^\s*\[\s*(\d+)\]\s+(\S+)\s*$", table[1], re.M):
        found[m.group(2)] = int(m.group(1)) + int(base.group(1))
    return found


def debug_sections(objdump, path):
    out = subprocess.run([objdump, "-h", path], check=True, capture_output=True, text=True).stdout
    return [m.group(1) for m in re.finditer(r"^\s*\d+\s+(\.z?debug\S*)", out, re.M)]


def check_stripped(objdump, roots):
    failures = 0
    count = 0
    for root in roots:
        for path in sorted(pe_files(root)):
            count += 1
            found = debug_sections(objdump, path)
            if found:
                failures += 1
                print(f"FAIL {path} carries debug sections: {', '.join(found)}")
    if count == 0:
        print("FAIL no Windows binaries found in", " ".join(roots))
        return 1
    print(f"checked {count} binaries, {failures} with debug sections")
    return 1 if failures else 0


def def_exports(def_path):
    wanted = {}
    in_exports = False
    for line in open(def_path, encoding="utf-8"):
        line = line.split(";", 1)[0].strip()
        if not line:
            continue
        if line.upper() == "EXPORTS":
            in_exports = True
            continue
        # "Name @n", or "Name = Internal @n" for a second name of an exported function.
        m = re.match(r"^(\S+)(?:\s*=\s*\S+)?\s*@\s*(\d+)", line)
        if in_exports and m:
            wanted[m.group(1)] = int(m.group(2))
    return wanted


def check_exports(objdump, dll, def_path):
    wanted = def_exports(def_path)
    found = exports(objdump, dll)
    if found == wanted:
        print(f"{os.path.basename(dll)}: {len(found)} exports as listed")
        return 0
    for name in sorted(set(wanted) | set(found)):
        if wanted.get(name) != found.get(name):
            print(f"FAIL {name}: wanted ordinal {wanted.get(name)}, found {found.get(name)}")
    return 1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--objdump", required=True)
    sub = ap.add_subparsers(dest="mode", required=True)
    imp = sub.add_parser("imports")
    imp.add_argument("--system-only", action="store_true")
    imp.add_argument("build_dir")
    exp = sub.add_parser("exports")
    exp.add_argument("dll")
    exp.add_argument("deffile")
    stripped = sub.add_parser("stripped")
    stripped.add_argument("paths", nargs="+")
    args = ap.parse_args()
    if args.mode == "exports":
        return check_exports(args.objdump, args.dll, args.deffile)
    if args.mode == "stripped":
        return check_stripped(args.objdump, args.paths)

    allowed = SYSTEM_DLLS if args.system_only else SYSTEM_DLLS | OWN_DLLS
    failures = 0
    count = 0
    for path in sorted(pe_files(args.build_dir)):
        count += 1
        bad = [d for d in imports(args.objdump, path)
               if d.lower() not in allowed
               and not d.lower().startswith("api-ms-win-")]
        if bad:
            failures += 1
            print(f"FAIL {os.path.relpath(path, args.build_dir)} imports {', '.join(bad)}")
    if count == 0:
        print("FAIL no Windows binaries found in", args.build_dir)
        return 1
    print(f"checked {count} binaries, {failures} with foreign imports")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
