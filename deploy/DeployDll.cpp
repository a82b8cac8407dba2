// Deploy.dll is built from deploy_core; its exports (Deploy.def) are the module creation functions
// and the shortcut functions, each defined beside the code it creates.
