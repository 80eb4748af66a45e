// Load and unload notifications of an extension library: registration with
// the host's application framework. Both libraries link this file's object
// code, so each carries its own copy with its own module record. The exports
// use none of it.

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include <new>

#include "platform/afx.h"
#include "platform/coredll.h"

// On Windows the C runtime calls DllMain by that name; on ELF only this
// file's entry below does.
#if defined(_WIN32)
#define MODULE_MAIN extern "C" BOOL WINAPI
#else
#define MODULE_MAIN static BOOL
#endif

namespace {

AFX_EXTENSION_MODULE moduleRecord;  // zero until the framework fills it in

// Runs before anything else of the library on load: parks the framework's
// class and factory lists so that what this module registers can be told
// apart from what was there before.
BOOL ModuleRawHook(HINSTANCE /*instance*/, DWORD reason, void* /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        AFX_MODULE_STATE* state = AfxGetModuleState();
        state->classList.savedHead = state->classList.head;
        state->classList.head = nullptr;
        state->factoryList.savedHead = state->factoryList.head;
        state->factoryList.head = nullptr;
    }
    return TRUE;
}

}  // namespace

MODULE_MAIN DllMain(HINSTANCE instance, DWORD reason, void* /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        if (!AfxInitExtensionModule(moduleRecord, instance)) {
            return FALSE;
        }
        // The framework keeps and eventually deletes the object. Without
        // memory for it the library still loads, unregistered.
        new (std::nothrow) CDynLinkLibrary(moduleRecord, FALSE);
    } else if (reason == DLL_PROCESS_DETACH) {
        AfxTermExtensionModule(moduleRecord, FALSE);
    }
    return TRUE;
}

#if defined(_WIN32)
// mingw-w64's entry: static initialisers, then DllMain on load; DllMain,
// then the exit-time registrations and terminators on unload.
extern "C" BOOL WINAPI DllMainCRTStartup(HINSTANCE instance, DWORD reason, void* reserved);
#endif

namespace {

// What runs between the raw hook's two turns. The ELF loader has already run
// the (empty) initialiser lists by the time the constructor below is called.
BOOL RuntimeEntry(HINSTANCE instance, DWORD reason, void* reserved) {
#if defined(_WIN32)
    return DllMainCRTStartup(instance, reason, reserved);
#else
    return DllMain(instance, reason, reserved);
#endif
}

// The runtime's entry: raw hook first on load, last on unload; the library
// has no static objects to construct or destroy in between.
BOOL ModuleEntry(HINSTANCE instance, DWORD reason, void* reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        if (!ModuleRawHook(instance, reason, reserved)) {
            return FALSE;
        }
        return RuntimeEntry(instance, reason, reserved);
    }
    if (reason == DLL_PROCESS_DETACH) {
        const BOOL result = RuntimeEntry(instance, reason, reserved);
        ModuleRawHook(instance, reason, reserved);
        return result;
    }
    return RuntimeEntry(instance, reason, reserved);
}

#if !defined(_WIN32)
// The module's handle is the address it was loaded at, as on the device.
HINSTANCE ThisModule() {
    Dl_info info{};
    if (dladdr(&moduleRecord, &info) == 0) {
        return nullptr;
    }
    return static_cast<HINSTANCE>(info.dli_fbase);
}

// The ELF loader has no way to refuse a load from here, so a refusal by the
// framework leaves the library loaded and unregistered.
__attribute__((constructor)) void OnLoad() {
    ModuleEntry(ThisModule(), DLL_PROCESS_ATTACH, nullptr);
}
__attribute__((destructor)) void OnUnload() {
    ModuleEntry(ThisModule(), DLL_PROCESS_DETACH, nullptr);
}
#endif

}  // namespace

#if defined(_WIN32)
// The module's entry point (linked with --entry=ModuleEntryPoint): mingw-w64's
// runtime has no slot for a raw hook, so the hook wraps the runtime's entry.
extern "C" BOOL WINAPI ModuleEntryPoint(HINSTANCE instance, DWORD reason, void* reserved) {
    return ModuleEntry(instance, reason, reserved);
}
#endif
