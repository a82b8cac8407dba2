// Implementations of the contract's interfaces whose every operation notes its own name and returns
// a default. Tests derive their doubles from these and override what they need.
#pragma once

#include "ICheckModule.h"
#include "IInstallContext.h"
#include "ILogModule.h"
#include "IMarkup.h"
#include "IModContainerInternal.h"
#include "IModule.h"
#include "IMsgBus.h"
#include "IPkgFactory.h"
#include "IPkgInfo.h"
#include "IPkgManager.h"
#include "IBinFile.h"
#include "IHttpClient.h"
#include "IPackFile.h"
#include "IPkgDownloader.h"
#include "IPkgInstaller.h"
#include "IPkgObject.h"
#include "IPkgPreChecker.h"
#include "IPkgUninstaller.h"
#include "IViewPkgMgr.h"

#include <cstdint>

// Gives each stub its own record of the latest call. It has no virtual functions, so as a second
// base it adds no slots to the interface's table.
class OperationLog {
public:
    // Null until the first noted call, then the operation's name as a string literal, which lives
    // for the whole program and is never freed. Compare its text, not its address. Only the latest
    // name is kept: after Init and then Start it reads "Start", so a test of call order needs a
    // double that collects the names itself.
    const char* lastOperation = nullptr;

protected:
    // Protected so that a derived double can call it too. An override replaces the macro's whole
    // body, note included, so lastOperation keeps its previous value unless the override calls
    // Noted or the base version.
    void Noted(const char* operation) { lastOperation = operation; }
};

// The parameter list comes with its own parentheses, which keep its commas inside one macro
// argument. The parameters stay unnamed, so arguments are ignored and nothing is written through
// an out pointer. The braces value-initialise the result: false for bool, 0 for int32_t, null for
// a pointer. The override keyword turns a signature that no longer matches the interface into a
// compile error.
#define STUB_OPERATION(Result, Name, Parameters) \
    Result Name Parameters override {            \
        Noted(#Name);                            \
        return {};                               \
    }
// Separate from STUB_OPERATION because a void function may not return a braced value.
#define STUB_ACTION(Name, Parameters) \
    void Name Parameters override { Noted(#Name); }

// GetString gives null rather than an empty string, with a length of 0, so a double that stands
// for real text must override both and keep them in agreement.
class MarkupStringStub : public IMarkupString, public OperationLog {
public:
    // Here, as in the other stubs, Destroy notes the call and frees nothing. Whoever creates the
    // stub must end its life, or a derived double must override Destroy to do so.
    STUB_ACTION(Destroy, (uint32_t))
    STUB_OPERATION(const wchar_t*, GetString, ())
    STUB_OPERATION(int32_t, GetLength, ())
};

// Behaves like a document in which nothing is ever found: the searches return false, so a loop
// that runs while FindElement succeeds ends at once, and the getters for names, text and
// attributes return null. A double that feeds a parser needs at least the searches and the getters
// that parser reads.
class MarkupStub : public IMarkup, public OperationLog {
public:
    // Clone, CreateEmpty and MakeString return null too; they do not hand out another stub. Edits
    // return false and are not remembered, so a later read does not show them.
    STUB_ACTION(Destroy, (uint32_t))
    STUB_OPERATION(IMarkup*, Clone, ())
    STUB_OPERATION(IMarkup*, CreateEmpty, ())
    STUB_OPERATION(bool, LoadFromFile, (const wchar_t*))
    STUB_OPERATION(bool, SetDocumentText, (const wchar_t*))
    STUB_OPERATION(bool, IsWellFormed, ())
    STUB_OPERATION(bool, FindElement, (const wchar_t*))
    STUB_OPERATION(bool, FindChildElement, (const wchar_t*))
    STUB_OPERATION(bool, EnterElement, ())
    STUB_OPERATION(bool, LeaveElement, ())
    STUB_OPERATION(int32_t, RewindChild, ())
    STUB_OPERATION(int32_t, RewindMain, ())
    STUB_OPERATION(int32_t, RewindAll, ())
    STUB_OPERATION(IMarkupString*, GetElementName, ())
    STUB_OPERATION(IMarkupString*, GetChildElementName, ())
    STUB_OPERATION(IMarkupString*, GetText, ())
    STUB_OPERATION(IMarkupString*, GetChildText, ())
    STUB_OPERATION(IMarkupString*, GetAttribute, (const wchar_t*))
    STUB_OPERATION(IMarkupString*, GetChildAttribute, (const wchar_t*))
    STUB_OPERATION(IMarkupString*, GetAttributeNameAt, (int32_t))
    STUB_OPERATION(bool, StorePosition, (const wchar_t*))
    STUB_OPERATION(bool, RecallPosition, (const wchar_t*))
    STUB_OPERATION(IMarkupString*, DescribeResult, ())
    STUB_OPERATION(const wchar_t*, GetResultMarkup, ())
    STUB_OPERATION(bool, SaveToFile, (const wchar_t*))
    STUB_OPERATION(const wchar_t*, GetDocumentText, ())
    STUB_OPERATION(bool, AddElementInt, (const wchar_t*, int32_t))
    STUB_OPERATION(bool, AddElement, (const wchar_t*, const wchar_t*))
    STUB_OPERATION(bool, InsertElementInt, (const wchar_t*, int32_t))
    STUB_OPERATION(bool, InsertElement, (const wchar_t*, const wchar_t*))
    STUB_OPERATION(bool, AddChildElementInt, (const wchar_t*, int32_t))
    STUB_OPERATION(bool, AddChildElement, (const wchar_t*, const wchar_t*))
    STUB_OPERATION(bool, InsertChildElementInt, (const wchar_t*, int32_t))
    STUB_OPERATION(bool, InsertChildElement, (const wchar_t*, const wchar_t*))
    STUB_OPERATION(bool, SetAttributeInt, (const wchar_t*, int32_t))
    STUB_OPERATION(bool, SetAttribute, (const wchar_t*, const wchar_t*))
    STUB_OPERATION(bool, SetChildAttributeInt, (const wchar_t*, int32_t))
    STUB_OPERATION(bool, SetChildAttribute, (const wchar_t*, const wchar_t*))
    STUB_OPERATION(bool, AddMarkup, (const wchar_t*))
    STUB_OPERATION(bool, InsertMarkup, (const wchar_t*))
    STUB_OPERATION(IMarkupString*, GetMarkup, ())
    STUB_OPERATION(bool, AddChildMarkup, (const wchar_t*))
    STUB_OPERATION(bool, InsertChildMarkup, (const wchar_t*))
    STUB_OPERATION(IMarkupString*, GetChildMarkup, ())
    STUB_OPERATION(bool, RemoveElement, ())
    STUB_OPERATION(bool, RemoveChildElement, ())
    STUB_OPERATION(bool, PutAttributeInt, (const wchar_t*, int32_t))
    STUB_OPERATION(bool, PutAttribute, (const wchar_t*, const wchar_t*))
    STUB_OPERATION(bool, PutChildAttributeInt, (const wchar_t*, int32_t))
    STUB_OPERATION(bool, PutChildAttribute, (const wchar_t*, const wchar_t*))
    STUB_OPERATION(bool, SetTextInt, (int32_t))
    STUB_OPERATION(bool, SetText, (const wchar_t*, uint32_t))
    STUB_OPERATION(bool, SetChildTextInt, (int32_t))
    STUB_OPERATION(bool, SetChildText, (const wchar_t*, uint32_t))
    STUB_OPERATION(IMarkupString*, MakeString, (const wchar_t*))
    STUB_OPERATION(int32_t, GetElementIndex, (bool))
    STUB_OPERATION(int32_t, GoToElementIndex, (int32_t, bool))
};

// Config, Init and Start return false, so a double that must pass for a working module has to
// override those its caller checks. Init does not keep the container: GetContainer returns null
// after it as before.
class ModuleStub : public IModule, public OperationLog {
public:
    // SetLoadedDll neither keeps the record nor drops a reference to it. A test that hands over a
    // real record must release it itself or override this.
    STUB_ACTION(Destroy, (uint32_t))
    STUB_OPERATION(bool, Config, (IMarkup*))
    STUB_OPERATION(bool, Init, (IModContainer*))
    STUB_OPERATION(bool, Start, ())
    STUB_ACTION(Stop, ())
    STUB_ACTION(SetLoadedDll, (ILoadedModuleDll*))
    STUB_OPERATION(IModContainer*, GetContainer, ())
    STUB_OPERATION(const wchar_t*, GetName, ())
    STUB_OPERATION(const wchar_t*, GetPkg, ())
    STUB_OPERATION(const wchar_t*, GetInterfaceId, ())
    STUB_OPERATION(int32_t, Reserved, (int32_t))
    STUB_OPERATION(IModule*, QueryModule, (const wchar_t*))
    STUB_ACTION(OnModuleAdded, (IModule*))
    STUB_ACTION(OnModuleRemoved, (IModule*))
};

// The module operations are written out here because STUB_MODULE_SLOTS is defined only further
// down. The writers take variable arguments but never read them, so nothing is formatted, and a
// null format or arguments that do not match it do no harm. The name left in lastOperation tells
// which level was written last, not the message.
class LogModuleStub : public ILogModule, public OperationLog {
public:
    // StepLevel returns 0 whatever level it is given, and SetLevel stores nothing. Code that goes
    // on with the stepped level therefore continues at 0: stepping up from 20 gives 0 here.
    STUB_ACTION(Destroy, (uint32_t))
    STUB_OPERATION(bool, Config, (IMarkup*))
    STUB_OPERATION(bool, Init, (IModContainer*))
    STUB_OPERATION(bool, Start, ())
    STUB_ACTION(Stop, ())
    STUB_ACTION(SetLoadedDll, (ILoadedModuleDll*))
    STUB_OPERATION(IModContainer*, GetContainer, ())
    STUB_OPERATION(const wchar_t*, GetName, ())
    STUB_OPERATION(const wchar_t*, GetPkg, ())
    STUB_OPERATION(const wchar_t*, GetInterfaceId, ())
    STUB_OPERATION(int32_t, Reserved, (int32_t))
    STUB_OPERATION(IModule*, QueryModule, (const wchar_t*))
    STUB_ACTION(OnModuleAdded, (IModule*))
    STUB_ACTION(OnModuleRemoved, (IModule*))
    STUB_ACTION(SetLevel, (int32_t))
    STUB_OPERATION(int32_t, StepLevel, (int32_t, bool))
    STUB_ACTION(ReservedWriter, ())
    STUB_ACTION(Debug, (const wchar_t*, ...))
    STUB_ACTION(Info, (const wchar_t*, ...))
    STUB_ACTION(Warn, (const wchar_t*, ...))
    STUB_ACTION(Error, (const wchar_t*, ...))
    STUB_ACTION(FatalError, (const wchar_t*, ...))
};

// Detach only leaves its name: no record reaches a container's queue and no reference changes, so
// a test can see that a module let go of its record without any library being involved.
class LoadedModuleDllStub : public ILoadedModuleDll, public OperationLog {
public:
    STUB_ACTION(Destroy, (uint32_t))
    STUB_ACTION(Detach, ())
};

// A container that holds nothing. RegisterModule returns false and forgets the module, and both
// lookups return null, so code under test that needs a module, the log for instance, must get it
// from an override.
class ModContainerStub : public IModContainerInternal, public OperationLog {
public:
    // NextModule returns null without touching the cursor behind its void** argument, so a walk
    // over the modules ends at its first step. QueueRelease drops the pointer it is given, and
    // ReleasePending returns 0 without releasing anything; a double that tests unloading has to
    // keep the queue itself.
    STUB_OPERATION(IMarkup*, CreateDocument, ())
    STUB_OPERATION(bool, RegisterModule, (const wchar_t*, IModule*))
    STUB_OPERATION(bool, UnregisterModule, (const wchar_t*))
    STUB_OPERATION(int32_t, LoadConfigFile, (const wchar_t*))
    STUB_OPERATION(int32_t, LoadConfigText, (const wchar_t*))
    STUB_OPERATION(IModule*, GetModuleFor, (const wchar_t*, const wchar_t*))
    STUB_OPERATION(IModule*, GetModule, (const wchar_t*))
    STUB_OPERATION(IModule*, NextModule, (void**))
    STUB_ACTION(ChangePkgUsage, (const wchar_t*, bool))
    STUB_OPERATION(int32_t, GetPkgUsage, (const wchar_t*))
    STUB_OPERATION(bool, Shutdown, ())
    STUB_OPERATION(int32_t, ReleasePending, ())
    STUB_ACTION(QueueRelease, (ILoadedModuleDll*))
    STUB_ACTION(WakePump, ())
    STUB_ACTION(Destroy, (uint32_t))
};

// Shows that some message arrived, but not which one: the three strings are ignored and the answer
// is 0.
class MsgListenerStub : public IMsgListener, public OperationLog {
public:
    STUB_OPERATION(int32_t, OnMessage, (const wchar_t*, const wchar_t*, const wchar_t*))
};

// Two notifications look the same as one, since the same name is stored again. Count them in an
// override where the number matters.
class MsgBusNotifierStub : public IMsgBusNotifier, public OperationLog {
public:
    STUB_ACTION(OnMessageQueued, ())
};

// Delivers to nobody. Posting and sending return false without reaching a listener, and the window
// variants note their own names, so a test can tell which route the caller chose.
class MsgBusStub : public IMsgBus, public OperationLog {
public:
    // Subscribe returns false and leaves the uintptr_t behind its second argument unwritten. A
    // caller that later passes that value to Unsubscribe must have initialised it, or the double
    // must fill it in.
    STUB_ACTION(Destroy, (uint32_t))
    STUB_OPERATION(bool, Post, (const wchar_t*, const wchar_t*, const wchar_t*))
    STUB_OPERATION(bool, Send, (const wchar_t*, const wchar_t*, const wchar_t*))
    STUB_OPERATION(bool, Subscribe, (IMsgListener*, uintptr_t*))
    STUB_OPERATION(bool, Unsubscribe, (uintptr_t))
    STUB_OPERATION(bool, PostToWindow, (const wchar_t*, const wchar_t*, const wchar_t*))
    STUB_OPERATION(bool, SendToWindow, (const wchar_t*, const wchar_t*, const wchar_t*))
};

// GetBus returns null, so a test of code that posts or subscribes must override it and supply a
// bus, such as a double built on MsgBusStub.
class MsgBusFactoryStub : public IMsgBusFactory, public OperationLog {
public:
    // SetNotifier does not remember the notifier and reports null as the result, and Pump calls
    // nobody. Setting a notifier and then pumping has no effect beyond the two names.
    STUB_ACTION(Destroy, (uint32_t))
    STUB_OPERATION(bool, Config, (IMarkup*))
    STUB_OPERATION(bool, Init, (IModContainer*))
    STUB_OPERATION(bool, Start, ())
    STUB_ACTION(Stop, ())
    STUB_ACTION(SetLoadedDll, (ILoadedModuleDll*))
    STUB_OPERATION(IModContainer*, GetContainer, ())
    STUB_OPERATION(const wchar_t*, GetName, ())
    STUB_OPERATION(const wchar_t*, GetPkg, ())
    STUB_OPERATION(const wchar_t*, GetInterfaceId, ())
    STUB_OPERATION(int32_t, Reserved, (int32_t))
    STUB_OPERATION(IModule*, QueryModule, (const wchar_t*))
    STUB_ACTION(OnModuleAdded, (IModule*))
    STUB_ACTION(OnModuleRemoved, (IModule*))
    STUB_OPERATION(IMsgBus*, GetBus, (const wchar_t*))
    STUB_OPERATION(IMsgBusNotifier*, SetNotifier, (IMsgBusNotifier*))
    STUB_ACTION(Pump, ())
};

// Opens and creates nothing: OpenPkg, CreateObject and GetMsgBus return null and IsShared returns
// false.
class PkgFactoryStub : public IPkgFactory, public OperationLog {
public:
    // OpenPkgList and NewPkgManager return 0 and leave the IPkgManager* they should fill as the
    // caller had it, so start that pointer at null. The two take their arguments in opposite
    // order: the out pointer comes first in OpenPkgList and last in NewPkgManager.
    STUB_ACTION(Destroy, (uint32_t))
    STUB_OPERATION(bool, Config, (IMarkup*))
    STUB_OPERATION(bool, Init, (IModContainer*))
    STUB_OPERATION(bool, Start, ())
    STUB_ACTION(Stop, ())
    STUB_ACTION(SetLoadedDll, (ILoadedModuleDll*))
    STUB_OPERATION(IModContainer*, GetContainer, ())
    STUB_OPERATION(const wchar_t*, GetName, ())
    STUB_OPERATION(const wchar_t*, GetPkg, ())
    STUB_OPERATION(const wchar_t*, GetInterfaceId, ())
    STUB_OPERATION(int32_t, Reserved, (int32_t))
    STUB_OPERATION(IModule*, QueryModule, (const wchar_t*))
    STUB_ACTION(OnModuleAdded, (IModule*))
    STUB_ACTION(OnModuleRemoved, (IModule*))
    STUB_OPERATION(const wchar_t*, GetProduct, ())
    STUB_OPERATION(bool, IsShared, ())
    STUB_OPERATION(const wchar_t*, GetDigest, ())
    STUB_OPERATION(IPkgInfo*, OpenPkg, (const wchar_t*, bool))
    STUB_OPERATION(int32_t, OpenPkgList, (IPkgManager**, const wchar_t*))
    STUB_OPERATION(int32_t, NewPkgManager, (const wchar_t*, IPkgManager**))
    STUB_OPERATION(IPkgObject*, CreateObject, (const wchar_t*))
    STUB_OPERATION(IMsgBus*, GetMsgBus, ())
};

// A package without name, description or relations. GetParent returns null, so a climb through the
// parents stops at this package.
class PkgInfoStub : public IPkgInfo, public OperationLog {
public:
    // GetDepends and GetDependBy return 0 and do not set the array pointer. An override should set
    // pointer and count together, because a count of 2 beside an untouched pointer would send the
    // caller into arbitrary memory.
    STUB_ACTION(Destroy, (uint32_t))
    STUB_OPERATION(IPkgFactory*, GetFactory, ())
    STUB_OPERATION(const wchar_t*, GetName, ())
    STUB_OPERATION(int32_t, GetVersion, ())
    STUB_OPERATION(IPkgInfo*, GetParent, ())
    STUB_OPERATION(IMarkup*, GetDescript, ())
    STUB_OPERATION(const wchar_t*, GetDefInstDir, ())
    STUB_OPERATION(const wchar_t*, GetInstallDir, ())
    STUB_OPERATION(const wchar_t*, GetKeywords, ())
    STUB_OPERATION(const wchar_t*, GetProducts, ())
    STUB_OPERATION(IMarkup*, GetMarkup, ())
    STUB_OPERATION(int32_t, GetDepends, (PkgDepend**))
    STUB_OPERATION(int32_t, GetDependBy, (wchar_t***))
};

// An empty list: GetPackages and ResolveDepends return 0 with their output arrays untouched, and
// LoadText and Commit return false.
class PkgManagerStub : public IPkgManager, public OperationLog {
public:
    // Lock and Unlock keep no state between them. Unlock returns false even right after Lock, so a
    // caller that checks the result needs an override.
    STUB_ACTION(Destroy, (uint32_t))
    STUB_OPERATION(IPkgFactory*, GetFactory, ())
    STUB_OPERATION(bool, LoadText, (const wchar_t*, int32_t))
    STUB_OPERATION(int32_t, GetPackages, (IPkgInfo***))
    STUB_OPERATION(int32_t, ResolveDepends, (IPkgInfo**, int32_t*, int32_t))
    STUB_OPERATION(bool, Commit, (IPkgInfo*, const wchar_t*))
    STUB_OPERATION(IPkgObject*, GetObject, (const wchar_t*, IPkgInfo*))
    STUB_OPERATION(int32_t, Lock, (int32_t))
    STUB_OPERATION(bool, Unlock, ())
};

// Slots 0 to 4 of every package object.
#define STUB_PKG_OBJECT_SLOTS                                               \
    STUB_ACTION(Destroy, (uint32_t))                                        \
    STUB_OPERATION(bool, Init, (IPkgManager*, IPkgInfo*, const wchar_t*))   \
    STUB_ACTION(Uninit, ())                                                 \
    STUB_OPERATION(int32_t, SetListener, (IMsgBus*))                        \
    STUB_OPERATION(int32_t, Cancel, ())

// For tests that need only what all package objects share; the stubs of the extended interfaces
// repeat the same slots and add their own operations.
class PkgObjectStub : public IPkgObject, public OperationLog {
public:
    // The nested macros are expanded here, at the point of use, so they must still be defined;
    // that is why the #undef lines stand at the end of the header.
    STUB_PKG_OBJECT_SLOTS
};

// Slots 0 to 13 of an interface that extends IModule.
#define STUB_MODULE_SLOTS                                     \
    STUB_ACTION(Destroy, (uint32_t))                          \
    STUB_OPERATION(bool, Config, (IMarkup*))                  \
    STUB_OPERATION(bool, Init, (IModContainer*))              \
    STUB_OPERATION(bool, Start, ())                           \
    STUB_ACTION(Stop, ())                                     \
    STUB_ACTION(SetLoadedDll, (ILoadedModuleDll*))            \
    STUB_OPERATION(IModContainer*, GetContainer, ())          \
    STUB_OPERATION(const wchar_t*, GetName, ())               \
    STUB_OPERATION(const wchar_t*, GetPkg, ())                \
    STUB_OPERATION(const wchar_t*, GetInterfaceId, ())        \
    STUB_OPERATION(int32_t, Reserved, (int32_t))              \
    STUB_OPERATION(IModule*, QueryModule, (const wchar_t*))   \
    STUB_ACTION(OnModuleAdded, (IModule*))                    \
    STUB_ACTION(OnModuleRemoved, (IModule*))

// The install context and the view module (the Installer's), the check modules (Deploy's).
class InstallContextStub : public IInstallContext, public OperationLog {
public:
    // The folders and the environment value come back as null, not as empty strings. Code that
    // joins paths needs an override for each folder it reads.
    STUB_ACTION(Destroy, (uint32_t))
    STUB_OPERATION(const wchar_t*, GetSourceDir, (IPkgInfo*))
    STUB_OPERATION(const wchar_t*, GetInstallDir, (IPkgInfo*))
    STUB_OPERATION(const wchar_t*, GetBackupDir, (IPkgInfo*))
    STUB_OPERATION(const wchar_t*, GetEnvValue, (IPkgInfo*, const wchar_t*))
};

// The numbers in the ViewReserved names continue the count of the module slots, which end at 13.
class ViewPkgMgrStub : public IViewPkgMgr, public OperationLog {
public:
    // Fourteen operations, 0 to 13, come from this list, so the next is 14. GetLanguage follows
    // ViewReserved18 and precedes ViewReserved20, which makes it slot 19.
    STUB_MODULE_SLOTS
    STUB_OPERATION(int32_t, ViewReserved14, ())
    STUB_OPERATION(int32_t, ViewReserved15, (int32_t, int32_t))
    STUB_OPERATION(int32_t, ViewReserved16, (int32_t, int32_t))
    STUB_OPERATION(bool, ViewReserved17, (int32_t, int32_t))
    STUB_OPERATION(int32_t, ViewReserved18, ())
    STUB_OPERATION(const wchar_t*, GetLanguage, ())
    STUB_OPERATION(int32_t, ViewReserved20, ())
    STUB_OPERATION(bool, ViewReserved21, (int32_t, int32_t, int32_t, int32_t))
    STUB_ACTION(ViewReserved22, (int32_t, int32_t, int32_t, int32_t, int32_t))
    STUB_OPERATION(bool, ViewReserved23, ())
};

// Check returns false unless overridden, and so does Init, so a double for a passing check has to
// override whichever of them its caller tests.
class PkgPreCheckerStub : public IPkgPreChecker, public OperationLog {
public:
    STUB_PKG_OBJECT_SLOTS
    STUB_OPERATION(bool, Check, ())
};

// Unlike the package pre-checker, this is a module: it has the container and start-up operations,
// and its Check takes a string.
class CheckModuleStub : public ICheckModule, public OperationLog {
public:
    // IModule's operations are overridden through the list because ICheckModule inherits them;
    // ModuleStub is not a base, so changes made there do not reach this class.
    STUB_MODULE_SLOTS
    STUB_OPERATION(bool, Check, (const wchar_t*))
};

// A file with no content: header and index sizes are 0, the file list and path are null, and
// loading either part returns false.
class BinFileStub : public IBinFile, public OperationLog {
public:
    // GetEntryStates returns false and leaves the caller's buffer as it was, so its bytes mean
    // nothing after the call. WriteEntry returns 0 and does not look at the data.
    STUB_PKG_OBJECT_SLOTS
    STUB_OPERATION(int32_t, Open, (const wchar_t*))
    STUB_OPERATION(const wchar_t*, GetPath, ())
    STUB_OPERATION(int32_t, Save, ())
    STUB_OPERATION(IMarkup*, GetFileList, ())
    STUB_OPERATION(int32_t, GetHeaderSize, ())
    STUB_OPERATION(bool, LoadHeader, (const unsigned char*, int32_t))
    STUB_OPERATION(int32_t, GetIndexSize, ())
    STUB_OPERATION(bool, LoadIndex, (const unsigned char*, int32_t))
    STUB_OPERATION(bool, SetSelection, (const unsigned char*, int32_t))
    STUB_OPERATION(int32_t, WriteEntry, (const wchar_t*, const unsigned char*, int32_t))
    STUB_OPERATION(bool, GetEntryStates, (unsigned char*, int32_t))
    STUB_OPERATION(int32_t, AddFile, (const wchar_t*))
    STUB_OPERATION(int32_t, AddFolder, (const wchar_t*))
    STUB_OPERATION(int32_t, ExtractAll, (const wchar_t*))
};

// GetBinFiles returns 0 without writing through its argument, and GetBinFile returns null for any
// name.
class PackFileStub : public IPackFile, public OperationLog {
public:
    // AddBinFile returns false and does not keep the file, so a file added here cannot be found
    // again. SetPackageInfo likewise does not change what GetPackageInfo returns, which stays
    // null.
    STUB_PKG_OBJECT_SLOTS
    STUB_OPERATION(int32_t, Open, (const wchar_t*))
    STUB_OPERATION(int32_t, Save, ())
    STUB_OPERATION(const wchar_t*, GetPackageInfo, ())
    STUB_OPERATION(int32_t, GetBinFiles, (IBinFile**))
    STUB_OPERATION(IBinFile*, GetBinFile, (const wchar_t*))
    STUB_OPERATION(bool, AddBinFile, (IBinFile*, const wchar_t**))
    STUB_ACTION(SetPackageInfo, (const wchar_t*))
};

// Download returns false at once and sends no message to the bus given to SetListener, as that bus
// is not stored.
class PkgDownloaderStub : public IPkgDownloader, public OperationLog {
public:
    STUB_PKG_OBJECT_SLOTS
    STUB_OPERATION(bool, Download, ())
};

// Connect is the way into the HTTP stubs and returns null. To reach a request, a test overrides
// Connect to return a connection and OpenRequest to return a request.
class HttpClientStub : public IHttpClient, public OperationLog {
public:
    // After slots 0 to 13, the reserved operations take 14 to 24, which leaves slot 25 for
    // Connect.
    STUB_MODULE_SLOTS
    STUB_OPERATION(int32_t, ClientReserved14, ())
    STUB_OPERATION(int32_t, ClientReserved15, ())
    STUB_OPERATION(int32_t, ClientReserved16, ())
    STUB_OPERATION(int32_t, ClientReserved17, ())
    STUB_OPERATION(int32_t, ClientReserved18, ())
    STUB_OPERATION(int32_t, ClientReserved19, ())
    STUB_OPERATION(int32_t, ClientReserved20, ())
    STUB_OPERATION(int32_t, ClientReserved21, ())
    STUB_OPERATION(int32_t, ClientReserved22, ())
    STUB_OPERATION(int32_t, ClientReserved23, ())
    STUB_OPERATION(int32_t, ClientReserved24, ())
    STUB_OPERATION(IHttpConnection*, Connect, (const wchar_t*, uint16_t))
};

// Keeps neither the strings nor the flags of OpenRequest; a test that checks what was requested
// has to copy them in an override.
class HttpConnectionStub : public IHttpConnection, public OperationLog {
public:
    STUB_ACTION(Destroy, (uint32_t))
    STUB_OPERATION(IHttpRequest*, OpenRequest, (const wchar_t*, const wchar_t*, uint32_t))
};

// Send returns false, and the range given to SetRange is lost, so a double for a resumed transfer
// must record the range and serve its data from there.
class HttpRequestStub : public IHttpRequest, public OperationLog {
public:
    // QueryContentLength and Read leave the number behind their pointer as the caller set it. A
    // read loop that ends when that count becomes 0 would not end on this default, so a double for
    // Read must set it on each call.
    STUB_ACTION(Destroy, (uint32_t))
    STUB_OPERATION(int32_t, RequestReserved1, ())
    STUB_OPERATION(bool, QueryContentLength, (uint32_t*))
    STUB_ACTION(SetRange, (uint32_t, uint32_t))
    STUB_OPERATION(bool, Send, (const void*, uint32_t))
    STUB_OPERATION(int32_t, RequestReserved5, ())
    STUB_OPERATION(int32_t, Read, (void*, uint32_t*))
};

// Each step is reported on its own and none triggers another: Install does not call Backup, and a
// false result does not lead to Restore. What order the steps take is up to the code under test.
class PkgInstallerStub : public IPkgInstaller, public OperationLog {
public:
    // Install answers with a bool and InstallEx with an int32_t, so the defaults are false and 0;
    // override the one the caller actually uses.
    STUB_PKG_OBJECT_SLOTS
    STUB_OPERATION(bool, Backup, (IInstallContext*))
    STUB_OPERATION(bool, Install, (IInstallContext*))
    STUB_OPERATION(int32_t, InstallEx, (IInstallContext*))
    STUB_OPERATION(bool, Restore, (IInstallContext*))
    STUB_ACTION(DeleteBackup, (IInstallContext*))
};

// Uninit, from the shared slots, and Uninstall are different operations with similar names; check
// the full text of lastOperation.
class PkgUninstallerStub : public IPkgUninstaller, public OperationLog {
public:
    // Uninstall returns 0 and, like the other stubs, changes nothing on the system.
    STUB_PKG_OBJECT_SLOTS
    STUB_OPERATION(int32_t, Uninstall, ())
};

#undef STUB_MODULE_SLOTS
#undef STUB_PKG_OBJECT_SLOTS
#undef STUB_OPERATION
#undef STUB_ACTION
