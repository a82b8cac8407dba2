// The payload file object: opens a ".bin" file, keeps its payload in a staging file of its own in
// the temporary folder, lets entries be written by position and verified, and saves the file again.
#pragma once

#include "DualString.h"
#include "IBinFile.h"
#include "PayloadFormat.h"
#include "RefCounted.h"
#include "UniqueHandle.h"

#include <cstdint>
#include <string>
#include <vector>

class IModContainer;
class IMsgBus;

class BinFile : public RefCounted<IBinFile> {
public:
    BinFile();
    ~BinFile() override;

    bool Init(IPkgManager* manager, IPkgInfo* package, const wchar_t* config) override;
    void Uninit() override;
    int32_t SetListener(IMsgBus* listener) override;
    int32_t Cancel() override;

    int32_t Open(const wchar_t* path) override;
    const wchar_t* GetPath() override;
    int32_t Save() override;
    IMarkup* GetFileList() override;
    int32_t GetHeaderSize() override;
    bool LoadHeader(const unsigned char* bytes, int32_t length) override;
    int32_t GetIndexSize() override;
    bool LoadIndex(const unsigned char* bytes, int32_t length) override;
    bool SetSelection(const unsigned char* bytes, int32_t count) override;
    int32_t WriteEntry(const wchar_t* name, const unsigned char* bytes, int32_t length) override;
    bool GetEntryStates(unsigned char* states, int32_t count) override;
    int32_t AddFile(const wchar_t* path) override;
    int32_t AddFolder(const wchar_t* folder) override;
    int32_t ExtractAll(const wchar_t* folder) override;

    // Set by the configuration's FileBindFlag, or by whoever hands the object a file of its own:
    // the source file is deleted with the object.
    void SetDeleteSource(bool deleteSource) { deleteSource_ = deleteSource ? 1 : 0; }
    int32_t GetVersion() const { return version_; }

private:
    int ResetStaging();
    int MakeStagingPaths();
    void DeleteStagingFiles();
    int ReadHeaderAndIndex(HANDLE source);
    int StagePayload(HANDLE source);
    int WriteSaveFile(HANDLE file);
    int WritePayload(HANDLE file);
    BinFileEntry* FindEntry(const wchar_t* name);
    bool VerifyPiece(const BinFileEntry& entry, uint64_t stagingSize);

    // Building and extracting (BinFileBuild.cpp).
    // What one AddFolder or ExtractAll keeps from entry to entry (whole-file buffers, the folder
    // made last).
    struct EntryScratch;
    int AddEntry(const std::wstring& folder, const std::wstring& name);
    int AddEntry(const std::wstring& folder, const std::wstring& name, EntryScratch& scratch);
    int MakeArchiveEntry(const std::wstring& folder, const std::wstring& name, BinFileEntry& entry);
    int RunArchiver(const std::wstring& arguments, const std::vector<BinFileEntry>& made);
    int ExtractEntry(const PayloadRecord& record, const unsigned char* stored, const std::wstring& path,
                     EntryScratch& scratch);
    int ExtractArchive(const std::wstring& folder);

    IPkgManager* manager_ = nullptr;  // not counted
    IPkgInfo* package_ = nullptr;     // not counted
    IMsgBus* listener_ = nullptr;     // counted
    std::wstring stagingPath_;
    std::wstring archivePath_;
    std::vector<BinFileEntry> entries_;  // in index order
    UniqueHandle staging_;
    DualString sourcePath_;
    std::vector<uint8_t> selection_;
    BinFileHeader header_{};
    IModContainer* container_ = nullptr;  // not counted
    int32_t version_ = 0;
    int32_t deleteSource_ = 0;
};

// A new payload file object with count 1, not initialised; null when memory runs out. The package
// factory makes it for the type name "BinFile".
IPkgObject* CreateBinFile() noexcept;
