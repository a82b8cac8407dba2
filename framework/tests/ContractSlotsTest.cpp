// Pins every operation of the binary contract to its slot. Each table lists (slot, name) as the
// other deliverables call them; a test checks the slot the compiler gives the declaration and then
// calls through that slot of a real object's table, which must reach the operation of that name.
#include "InterfaceStubs.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// <windows.h> is in by now (IPkgManager.h takes it in); its GetObject macro must be gone, or the
// package list's operation would be named GetObjectW wherever <windows.h> came first.
#ifdef GetObject
#error "GetObject must name IPkgManager's operation in every translation unit"
#endif

namespace {

// g++ (Itanium C++ ABI, both targets): a pointer to a virtual member function holds 1 + the byte
// offset of its slot, then the this-adjustment.
struct MemberPointerBits {
    uintptr_t slotOffsetPlusOne;
    ptrdiff_t thisAdjustment;
};

template <class MemberPointer>
int DeclaredSlot(MemberPointer member) {
    static_assert(sizeof(MemberPointer) == sizeof(MemberPointerBits), "unexpected member pointer");
    MemberPointerBits bits;
    std::memcpy(&bits, &member, sizeof bits);
    if (!(bits.slotOffsetPlusOne & 1) || bits.thisAdjustment != 0) {
        return -1;  // not a virtual operation of the table at the object's start
    }
    return static_cast<int>((bits.slotOffsetPlusOne - 1) / sizeof(void*));
}

// Calls slot `slot` of the object's table with the argument types of `member`, all zero.
template <class Object, class Class, class Result, class... Arguments>
void CallThroughSlot(Object* object, Result (Class::*)(Arguments...), int slot) {
    using MemberPointer = Result (Class::*)(Arguments...);
    const MemberPointerBits bits{1 + static_cast<uintptr_t>(slot) * sizeof(void*), 0};
    MemberPointer atSlot;
    std::memcpy(&atSlot, &bits, sizeof atSlot);
    (static_cast<Class*>(object)->*atSlot)(Arguments{}...);
}

// The same for the variadic writers, called with their fixed arguments only.
template <class Object, class Class, class Result, class... Arguments>
void CallThroughSlot(Object* object, Result (Class::*)(Arguments..., ...), int slot) {
    using MemberPointer = Result (Class::*)(Arguments..., ...);
    const MemberPointerBits bits{1 + static_cast<uintptr_t>(slot) * sizeof(void*), 0};
    MemberPointer atSlot;
    std::memcpy(&atSlot, &bits, sizeof atSlot);
    (static_cast<Class*>(object)->*atSlot)(Arguments{}...);
}

// The first operation a class adds after the interface's table: its slot is the table's size.
template <class Interface>
struct Extended : Interface {
    virtual void NextSlot() = 0;
};

template <class Interface>
int TableSize() {
    return DeclaredSlot(&Extended<Interface>::NextSlot);
}

template <class Interface>
struct SlotRow {
    int slot;
    const char* name;
    int declaredSlot;
    void (*callThroughSlot)(Interface* object, int slot);
};

#define ROW(Interface, slot, Name)                                     \
    SlotRow<Interface> {                                               \
        slot, #Name, DeclaredSlot(&Interface::Name),                   \
            [](Interface* object, int atSlot) {                        \
                CallThroughSlot(object, &Interface::Name, atSlot);     \
            }                                                          \
    }

template <class Interface, class Stub>
void ExpectTable(const std::vector<SlotRow<Interface>>& table, Stub& stub) {
    ASSERT_EQ(TableSize<Interface>(), static_cast<int>(table.size()));
    for (size_t i = 0; i < table.size(); ++i) {
        const SlotRow<Interface>& row = table[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.slot, static_cast<int>(i)) << "table out of order";
        EXPECT_EQ(row.declaredSlot, row.slot);
        stub.lastOperation = nullptr;
        row.callThroughSlot(&stub, row.slot);
        ASSERT_NE(stub.lastOperation, nullptr);
        EXPECT_STREQ(stub.lastOperation, row.name);
    }
}

TEST(ContractSlots, IMarkupString) {
    MarkupStringStub stub;
    ExpectTable<IMarkupString>({ROW(IMarkupString, 0, Destroy), ROW(IMarkupString, 1, GetString),
                                ROW(IMarkupString, 2, GetLength)},
                               stub);
}

TEST(ContractSlots, IMarkup) {
    MarkupStub stub;
    ExpectTable<IMarkup>(
        {
            ROW(IMarkup, 0, Destroy),
            ROW(IMarkup, 1, Clone),
            ROW(IMarkup, 2, CreateEmpty),
            ROW(IMarkup, 3, LoadFromFile),
            ROW(IMarkup, 4, SetDocumentText),
            ROW(IMarkup, 5, IsWellFormed),
            ROW(IMarkup, 6, FindElement),
            ROW(IMarkup, 7, FindChildElement),
            ROW(IMarkup, 8, EnterElement),
            ROW(IMarkup, 9, LeaveElement),
            ROW(IMarkup, 10, RewindChild),
            ROW(IMarkup, 11, RewindMain),
            ROW(IMarkup, 12, RewindAll),
            ROW(IMarkup, 13, GetElementName),
            ROW(IMarkup, 14, GetChildElementName),
            ROW(IMarkup, 15, GetText),
            ROW(IMarkup, 16, GetChildText),
            ROW(IMarkup, 17, GetAttribute),
            ROW(IMarkup, 18, GetChildAttribute),
            ROW(IMarkup, 19, GetAttributeNameAt),
            ROW(IMarkup, 20, StorePosition),
            ROW(IMarkup, 21, RecallPosition),
            ROW(IMarkup, 22, DescribeResult),
            ROW(IMarkup, 23, GetResultMarkup),
            ROW(IMarkup, 24, SaveToFile),
            ROW(IMarkup, 25, GetDocumentText),
            ROW(IMarkup, 26, AddElementInt),
            ROW(IMarkup, 27, AddElement),
            ROW(IMarkup, 28, InsertElementInt),
            ROW(IMarkup, 29, InsertElement),
            ROW(IMarkup, 30, AddChildElementInt),
            ROW(IMarkup, 31, AddChildElement),
            ROW(IMarkup, 32, InsertChildElementInt),
            ROW(IMarkup, 33, InsertChildElement),
            ROW(IMarkup, 34, SetAttributeInt),
            ROW(IMarkup, 35, SetAttribute),
            ROW(IMarkup, 36, SetChildAttributeInt),
            ROW(IMarkup, 37, SetChildAttribute),
            ROW(IMarkup, 38, AddMarkup),
            ROW(IMarkup, 39, InsertMarkup),
            ROW(IMarkup, 40, GetMarkup),
            ROW(IMarkup, 41, AddChildMarkup),
            ROW(IMarkup, 42, InsertChildMarkup),
            ROW(IMarkup, 43, GetChildMarkup),
            ROW(IMarkup, 44, RemoveElement),
            ROW(IMarkup, 45, RemoveChildElement),
            ROW(IMarkup, 46, PutAttributeInt),
            ROW(IMarkup, 47, PutAttribute),
            ROW(IMarkup, 48, PutChildAttributeInt),
            ROW(IMarkup, 49, PutChildAttribute),
            ROW(IMarkup, 50, SetTextInt),
            ROW(IMarkup, 51, SetText),
            ROW(IMarkup, 52, SetChildTextInt),
            ROW(IMarkup, 53, SetChildText),
            ROW(IMarkup, 54, MakeString),
            ROW(IMarkup, 55, GetElementIndex),
            ROW(IMarkup, 56, GoToElementIndex),
        },
        stub);
}

TEST(ContractSlots, IModule) {
    ModuleStub stub;
    ExpectTable<IModule>(
        {
            ROW(IModule, 0, Destroy),
            ROW(IModule, 1, Config),
            ROW(IModule, 2, Init),
            ROW(IModule, 3, Start),
            ROW(IModule, 4, Stop),
            ROW(IModule, 5, SetLoadedDll),
            ROW(IModule, 6, GetContainer),
            ROW(IModule, 7, GetName),
            ROW(IModule, 8, GetPkg),
            ROW(IModule, 9, GetInterfaceId),
            ROW(IModule, 10, Reserved),
            ROW(IModule, 11, QueryModule),
            ROW(IModule, 12, OnModuleAdded),
            ROW(IModule, 13, OnModuleRemoved),
        },
        stub);
}

TEST(ContractSlots, ILogModule) {
    LogModuleStub stub;
    ExpectTable<ILogModule>(
        {
            ROW(ILogModule, 0, Destroy),
            ROW(ILogModule, 1, Config),
            ROW(ILogModule, 2, Init),
            ROW(ILogModule, 3, Start),
            ROW(ILogModule, 4, Stop),
            ROW(ILogModule, 5, SetLoadedDll),
            ROW(ILogModule, 6, GetContainer),
            ROW(ILogModule, 7, GetName),
            ROW(ILogModule, 8, GetPkg),
            ROW(ILogModule, 9, GetInterfaceId),
            ROW(ILogModule, 10, Reserved),
            ROW(ILogModule, 11, QueryModule),
            ROW(ILogModule, 12, OnModuleAdded),
            ROW(ILogModule, 13, OnModuleRemoved),
            ROW(ILogModule, 14, SetLevel),
            ROW(ILogModule, 15, StepLevel),
            ROW(ILogModule, 16, ReservedWriter),
            ROW(ILogModule, 17, Debug),
            ROW(ILogModule, 18, Info),
            ROW(ILogModule, 19, Warn),
            ROW(ILogModule, 20, Error),
            ROW(ILogModule, 21, FatalError),
        },
        stub);
}

// What the container calls of Deploy's package factory (OpenPkg) and package descriptor
// (GetInstallDir), with the slots around them.
TEST(ContractSlots, IPkgFactory) {
    PkgFactoryStub stub;
    ExpectTable<IPkgFactory>(
        {
            ROW(IPkgFactory, 0, Destroy),
            ROW(IPkgFactory, 1, Config),
            ROW(IPkgFactory, 2, Init),
            ROW(IPkgFactory, 3, Start),
            ROW(IPkgFactory, 4, Stop),
            ROW(IPkgFactory, 5, SetLoadedDll),
            ROW(IPkgFactory, 6, GetContainer),
            ROW(IPkgFactory, 7, GetName),
            ROW(IPkgFactory, 8, GetPkg),
            ROW(IPkgFactory, 9, GetInterfaceId),
            ROW(IPkgFactory, 10, Reserved),
            ROW(IPkgFactory, 11, QueryModule),
            ROW(IPkgFactory, 12, OnModuleAdded),
            ROW(IPkgFactory, 13, OnModuleRemoved),
            ROW(IPkgFactory, 14, GetProduct),
            ROW(IPkgFactory, 15, IsShared),
            ROW(IPkgFactory, 16, GetDigest),
            ROW(IPkgFactory, 17, OpenPkg),
            ROW(IPkgFactory, 18, OpenPkgList),
            ROW(IPkgFactory, 19, NewPkgManager),
            ROW(IPkgFactory, 20, CreateObject),
            ROW(IPkgFactory, 21, GetMsgBus),
        },
        stub);
}

TEST(ContractSlots, IPkgInfo) {
    PkgInfoStub stub;
    ExpectTable<IPkgInfo>(
        {
            ROW(IPkgInfo, 0, Destroy),
            ROW(IPkgInfo, 1, GetFactory),
            ROW(IPkgInfo, 2, GetName),
            ROW(IPkgInfo, 3, GetVersion),
            ROW(IPkgInfo, 4, GetParent),
            ROW(IPkgInfo, 5, GetDescript),
            ROW(IPkgInfo, 6, GetDefInstDir),
            ROW(IPkgInfo, 7, GetInstallDir),
            ROW(IPkgInfo, 8, GetKeywords),
            ROW(IPkgInfo, 9, GetProducts),
            ROW(IPkgInfo, 10, GetMarkup),
            ROW(IPkgInfo, 11, GetDepends),
            ROW(IPkgInfo, 12, GetDependBy),
        },
        stub);
}

// The package list. GetObject meets <windows.h>'s macro of that name: the interface header removes
// it, so the member keeps its name in every translation unit.
TEST(ContractSlots, IPkgManager) {
    PkgManagerStub stub;
    ExpectTable<IPkgManager>(
        {
            ROW(IPkgManager, 0, Destroy),
            ROW(IPkgManager, 1, GetFactory),
            ROW(IPkgManager, 2, LoadText),
            ROW(IPkgManager, 3, GetPackages),
            ROW(IPkgManager, 4, ResolveDepends),
            ROW(IPkgManager, 5, Commit),
            ROW(IPkgManager, 6, GetObject),
            ROW(IPkgManager, 7, Lock),
            ROW(IPkgManager, 8, Unlock),
        },
        stub);
}

TEST(ContractSlots, IPkgObject) {
    PkgObjectStub stub;
    ExpectTable<IPkgObject>(
        {
            ROW(IPkgObject, 0, Destroy),
            ROW(IPkgObject, 1, Init),
            ROW(IPkgObject, 2, Uninit),
            ROW(IPkgObject, 3, SetListener),
            ROW(IPkgObject, 4, Cancel),
        },
        stub);
}

TEST(ContractSlots, IBinFile) {
    BinFileStub stub;
    ExpectTable<IBinFile>(
        {
            ROW(IBinFile, 0, Destroy),
            ROW(IBinFile, 1, Init),
            ROW(IBinFile, 2, Uninit),
            ROW(IBinFile, 3, SetListener),
            ROW(IBinFile, 4, Cancel),
            ROW(IBinFile, 5, Open),
            ROW(IBinFile, 6, GetPath),
            ROW(IBinFile, 7, Save),
            ROW(IBinFile, 8, GetFileList),
            ROW(IBinFile, 9, GetHeaderSize),
            ROW(IBinFile, 10, LoadHeader),
            ROW(IBinFile, 11, GetIndexSize),
            ROW(IBinFile, 12, LoadIndex),
            ROW(IBinFile, 13, SetSelection),
            ROW(IBinFile, 14, WriteEntry),
            ROW(IBinFile, 15, GetEntryStates),
            ROW(IBinFile, 16, AddFile),
            ROW(IBinFile, 17, AddFolder),
            ROW(IBinFile, 18, ExtractAll),
        },
        stub);
}

TEST(ContractSlots, IPackFile) {
    PackFileStub stub;
    ExpectTable<IPackFile>(
        {
            ROW(IPackFile, 0, Destroy),
            ROW(IPackFile, 1, Init),
            ROW(IPackFile, 2, Uninit),
            ROW(IPackFile, 3, SetListener),
            ROW(IPackFile, 4, Cancel),
            ROW(IPackFile, 5, Open),
            ROW(IPackFile, 6, Save),
            ROW(IPackFile, 7, GetPackageInfo),
            ROW(IPackFile, 8, GetBinFiles),
            ROW(IPackFile, 9, GetBinFile),
            ROW(IPackFile, 10, AddBinFile),
            ROW(IPackFile, 11, SetPackageInfo),
        },
        stub);
}

TEST(ContractSlots, IPkgInstaller) {
    PkgInstallerStub stub;
    ExpectTable<IPkgInstaller>(
        {
            ROW(IPkgInstaller, 0, Destroy),
            ROW(IPkgInstaller, 1, Init),
            ROW(IPkgInstaller, 2, Uninit),
            ROW(IPkgInstaller, 3, SetListener),
            ROW(IPkgInstaller, 4, Cancel),
            ROW(IPkgInstaller, 5, Backup),
            ROW(IPkgInstaller, 6, Install),
            ROW(IPkgInstaller, 7, InstallEx),
            ROW(IPkgInstaller, 8, Restore),
            ROW(IPkgInstaller, 9, DeleteBackup),
        },
        stub);
}

TEST(ContractSlots, ILoadedModuleDll) {
    LoadedModuleDllStub stub;
    ExpectTable<ILoadedModuleDll>({ROW(ILoadedModuleDll, 0, Destroy), ROW(ILoadedModuleDll, 1, Detach)},
                                  stub);
}

// The container's first table starts with CreateDocument; QueueRelease and WakePump follow the
// twelve operations other deliverables call.
TEST(ContractSlots, IModContainer) {
    ModContainerStub stub;
    ExpectTable<IModContainerInternal>(
        {
            ROW(IModContainerInternal, 0, CreateDocument),
            ROW(IModContainerInternal, 1, RegisterModule),
            ROW(IModContainerInternal, 2, UnregisterModule),
            ROW(IModContainerInternal, 3, LoadConfigFile),
            ROW(IModContainerInternal, 4, LoadConfigText),
            ROW(IModContainerInternal, 5, GetModuleFor),
            ROW(IModContainerInternal, 6, GetModule),
            ROW(IModContainerInternal, 7, NextModule),
            ROW(IModContainerInternal, 8, ChangePkgUsage),
            ROW(IModContainerInternal, 9, GetPkgUsage),
            ROW(IModContainerInternal, 10, Shutdown),
            ROW(IModContainerInternal, 11, ReleasePending),
            ROW(IModContainerInternal, 12, QueueRelease),
            ROW(IModContainerInternal, 13, WakePump),
        },
        stub);
    EXPECT_EQ(TableSize<IModContainer>(), 12);
}

TEST(ContractSlots, IMsgBusFactory) {
    MsgBusFactoryStub stub;
    ExpectTable<IMsgBusFactory>(
        {
            ROW(IMsgBusFactory, 0, Destroy),
            ROW(IMsgBusFactory, 1, Config),
            ROW(IMsgBusFactory, 2, Init),
            ROW(IMsgBusFactory, 3, Start),
            ROW(IMsgBusFactory, 4, Stop),
            ROW(IMsgBusFactory, 5, SetLoadedDll),
            ROW(IMsgBusFactory, 6, GetContainer),
            ROW(IMsgBusFactory, 7, GetName),
            ROW(IMsgBusFactory, 8, GetPkg),
            ROW(IMsgBusFactory, 9, GetInterfaceId),
            ROW(IMsgBusFactory, 10, Reserved),
            ROW(IMsgBusFactory, 11, QueryModule),
            ROW(IMsgBusFactory, 12, OnModuleAdded),
            ROW(IMsgBusFactory, 13, OnModuleRemoved),
            ROW(IMsgBusFactory, 14, GetBus),
            ROW(IMsgBusFactory, 15, SetNotifier),
            ROW(IMsgBusFactory, 16, Pump),
        },
        stub);
}

TEST(ContractSlots, IMsgBus) {
    MsgBusStub stub;
    ExpectTable<IMsgBus>(
        {
            ROW(IMsgBus, 0, Destroy),
            ROW(IMsgBus, 1, Post),
            ROW(IMsgBus, 2, Send),
            ROW(IMsgBus, 3, Subscribe),
            ROW(IMsgBus, 4, Unsubscribe),
            ROW(IMsgBus, 5, PostToWindow),
            ROW(IMsgBus, 6, SendToWindow),
        },
        stub);
}

// Listener and notifier have no deleting slot: nobody who calls them owns them.
TEST(ContractSlots, IMsgListener) {
    MsgListenerStub stub;
    ExpectTable<IMsgListener>({ROW(IMsgListener, 0, OnMessage)}, stub);
}

TEST(ContractSlots, IMsgBusNotifier) {
    MsgBusNotifierStub stub;
    ExpectTable<IMsgBusNotifier>({ROW(IMsgBusNotifier, 0, OnMessageQueued)}, stub);
}

// The container's RefObject part: second table pointer, then the count (the third 32-bit word of
// the object on i686), and slot 0 of that second table destroys.
TEST(ContractSlots, IModContainerRefObjectPart) {
    ModContainerStub stub;
    IModContainer* container = &stub;
    RefObject* counted = container;
    const char* start = reinterpret_cast<const char*>(container);
    EXPECT_EQ(reinterpret_cast<const char*>(counted) - start, static_cast<ptrdiff_t>(sizeof(void*)));
    EXPECT_EQ(reinterpret_cast<const volatile char*>(&counted->refCount) - start,
              static_cast<ptrdiff_t>(2 * sizeof(void*)));
    EXPECT_EQ(TableSize<RefObject>(), 1);
    stub.lastOperation = nullptr;
    CallThroughSlot(static_cast<Deletable*>(counted), &Deletable::Destroy, 0);
    EXPECT_STREQ(stub.lastOperation, "Destroy");
}

// Every counted object: its table, then the 32-bit count, which starts at 1.
TEST(ContractSlots, RefObjectLayout) {
    ModuleStub module;
    const char* start = reinterpret_cast<const char*>(static_cast<IModule*>(&module));
    EXPECT_EQ(reinterpret_cast<const volatile char*>(&module.refCount) - start,
              static_cast<ptrdiff_t>(sizeof(void*)));
    EXPECT_EQ(sizeof(module.refCount), 4u);
    EXPECT_EQ(module.refCount, 1);
}

// What Deploy calls of the Installer's install context and view module.
TEST(ContractSlots, IInstallContext) {
    InstallContextStub stub;
    ExpectTable<IInstallContext>(
        {
            ROW(IInstallContext, 0, Destroy),
            ROW(IInstallContext, 1, GetSourceDir),
            ROW(IInstallContext, 2, GetInstallDir),
            ROW(IInstallContext, 3, GetBackupDir),
            ROW(IInstallContext, 4, GetEnvValue),
        },
        stub);
}

TEST(ContractSlots, IViewPkgMgr) {
    ViewPkgMgrStub stub;
    ExpectTable<IViewPkgMgr>(
        {
            ROW(IViewPkgMgr, 0, Destroy),
            ROW(IViewPkgMgr, 1, Config),
            ROW(IViewPkgMgr, 2, Init),
            ROW(IViewPkgMgr, 3, Start),
            ROW(IViewPkgMgr, 4, Stop),
            ROW(IViewPkgMgr, 5, SetLoadedDll),
            ROW(IViewPkgMgr, 6, GetContainer),
            ROW(IViewPkgMgr, 7, GetName),
            ROW(IViewPkgMgr, 8, GetPkg),
            ROW(IViewPkgMgr, 9, GetInterfaceId),
            ROW(IViewPkgMgr, 10, Reserved),
            ROW(IViewPkgMgr, 11, QueryModule),
            ROW(IViewPkgMgr, 12, OnModuleAdded),
            ROW(IViewPkgMgr, 13, OnModuleRemoved),
            ROW(IViewPkgMgr, 14, ViewReserved14),
            ROW(IViewPkgMgr, 15, ViewReserved15),
            ROW(IViewPkgMgr, 16, ViewReserved16),
            ROW(IViewPkgMgr, 17, ViewReserved17),
            ROW(IViewPkgMgr, 18, ViewReserved18),
            ROW(IViewPkgMgr, 19, GetLanguage),
            ROW(IViewPkgMgr, 20, ViewReserved20),
            ROW(IViewPkgMgr, 21, ViewReserved21),
            ROW(IViewPkgMgr, 22, ViewReserved22),
            ROW(IViewPkgMgr, 23, ViewReserved23),
        },
        stub);
}

TEST(ContractSlots, ICheckModule) {
    CheckModuleStub stub;
    ExpectTable<ICheckModule>(
        {
            ROW(ICheckModule, 0, Destroy),
            ROW(ICheckModule, 1, Config),
            ROW(ICheckModule, 2, Init),
            ROW(ICheckModule, 3, Start),
            ROW(ICheckModule, 4, Stop),
            ROW(ICheckModule, 5, SetLoadedDll),
            ROW(ICheckModule, 6, GetContainer),
            ROW(ICheckModule, 7, GetName),
            ROW(ICheckModule, 8, GetPkg),
            ROW(ICheckModule, 9, GetInterfaceId),
            ROW(ICheckModule, 10, Reserved),
            ROW(ICheckModule, 11, QueryModule),
            ROW(ICheckModule, 12, OnModuleAdded),
            ROW(ICheckModule, 13, OnModuleRemoved),
            ROW(ICheckModule, 14, Check),
        },
        stub);
}

TEST(ContractSlots, IPkgPreChecker) {
    PkgPreCheckerStub stub;
    ExpectTable<IPkgPreChecker>(
        {
            ROW(IPkgPreChecker, 0, Destroy),
            ROW(IPkgPreChecker, 1, Init),
            ROW(IPkgPreChecker, 2, Uninit),
            ROW(IPkgPreChecker, 3, SetListener),
            ROW(IPkgPreChecker, 4, Cancel),
            ROW(IPkgPreChecker, 5, Check),
        },
        stub);
}

}  // namespace
