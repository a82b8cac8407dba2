// Every interface that crosses a deliverable boundary, for headers that only pass pointers.
#pragma once

class Deletable;
class RefObject;

class IMarkup;
class IMarkupString;

class IModule;
class ILoadedModuleDll;
class IModContainer;
class ILogModule;
class IMsgBusFactory;
class IMsgBus;
class IMsgListener;
class IMsgBusNotifier;

class IPkgFactory;
class IPkgManager;
class IPkgInfo;
class IPkgObject;
class IBinFile;
class IPkgInstaller;
class IPkgUninstaller;
class IPackFile;
class IPkgDownloader;
class IPkgPreChecker;
class ICheckModule;
class IInstallContext;
class IViewPkgMgr;
