/*
 * The application framework's registry of extension modules, as the
 * start-up and shutdown of Pictavo and Sandrel use it.
 *
 * One registry per process, kept by this library: the module state with its
 * runtime-class and object-factory lists, and the list of dynamic-library
 * objects, one per loaded extension module. The registry is guarded by one
 * mutex; the raw hook's direct work on the module state is not, because the
 * loader delivers load notifications one at a time.
 *
 * Nothing here throws or prints.
 */
#ifndef PLATFORM_AFX_H
#define PLATFORM_AFX_H

#include <cstddef>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include "platform/coredll.h"
#endif
#include "platform/platform_api.h"

// Entries of the two lists. Their contents are the framework's business; the
// start-up only moves list heads around.
struct CRuntimeClass;
class COleObjectFactory;

// The head of one framework list and the slot the raw hook parks it in while
// the module's own static objects register themselves.
template <typename Entry>
struct AfxListHead {
  Entry* head;
  Entry* savedHead;
};

struct AFX_MODULE_STATE {
  AfxListHead<CRuntimeClass> classList;
  AfxListHead<COleObjectFactory> factoryList;
};

/*
 * One record per extension module, a zero-initialised global of the module,
 * filled in by AfxInitExtensionModule and cleared by AfxTermExtensionModule.
 */
struct AFX_EXTENSION_MODULE {
  BOOL initialized;
  HINSTANCE module;
  HINSTANCE resource;
  CRuntimeClass* firstSharedClass;
  COleObjectFactory* firstSharedFactory;
};

/*
 * The process's current module state. Never null; lives as long as the
 * process. The raw hook of a loading module saves each list head into its
 * savedHead slot and clears the head.
 */
DEVICE_PLATFORM_API AFX_MODULE_STATE* AfxGetModuleState();

/*
 * Sets up record as the record of the extension module instance: records
 * the module and resource handle, takes the list heads that the raw hook
 * saved as the module's first shared class and factory, puts them back as
 * the module state's heads and empties the saved slots.
 * Returns non-zero when done or when record was already set up (then it is
 * left as it is); 0, changing nothing, when instance is null.
 */
DEVICE_PLATFORM_API BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& record, HINSTANCE instance);

/*
 * Ends the framework's use of record: unlinks and deletes every
 * dynamic-library object made for it, then clears the record. all is
 * accepted for the platform's signature; objects of other records are never
 * touched either way. Does nothing when record was not set up.
 */
DEVICE_PLATFORM_API void AfxTermExtensionModule(AFX_EXTENSION_MODULE& record, BOOL all = FALSE);

/*
 * The framework's object for one loaded extension module. Constructing it
 * links it into the process-wide list; AfxTermExtensionModule unlinks and
 * deletes it, so whoever creates it must not keep or delete it.
 * Memory comes from the framework's heap through the nothrow form only:
 *   new (std::nothrow) CDynLinkLibrary(record, FALSE)
 * which gives null when out of memory.
 */
class DEVICE_PLATFORM_API CDynLinkLibrary {
 public:
  explicit CDynLinkLibrary(AFX_EXTENSION_MODULE& record, BOOL systemLibrary = FALSE) noexcept;
  virtual ~CDynLinkLibrary();

  CDynLinkLibrary(const CDynLinkLibrary&) = delete;
  CDynLinkLibrary& operator=(const CDynLinkLibrary&) = delete;

  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* memory) noexcept;
  static void operator delete(void* memory, const std::nothrow_t&) noexcept;

  HINSTANCE module() const noexcept { return module_; }
  HINSTANCE resource() const noexcept { return resource_; }
  CRuntimeClass* sharedClasses() const noexcept { return classes_; }
  COleObjectFactory* sharedFactories() const noexcept { return factories_; }
  BOOL systemLibrary() const noexcept { return systemLibrary_; }

 private:
  // The registry (in the library) walks and relinks the list. A friend
  // class rather than friend functions: on Windows a friend declaration of
  // an imported function loses its dllimport.
  friend struct AfxDynLinkLibraryList;

  const AFX_EXTENSION_MODULE* record_;
  HINSTANCE module_;
  HINSTANCE resource_;
  CRuntimeClass* classes_;
  COleObjectFactory* factories_;
  BOOL systemLibrary_;
  bool linked_;
  CDynLinkLibrary* next_;
};

/*
 * The stand-in's window on the framework's registry, which on the device
 * the framework keeps to itself: the way a host (or a test) sees that a
 * library's start-up registered it and its shutdown unregistered it.
 *
 * The number of dynamic-library objects registered now for module (0 for
 * null or an unknown module).
 */
DEVICE_PLATFORM_API int AfxDynLinkLibraryCount(HINSTANCE module);

/*
 * Writes the distinct module handles that have dynamic-library objects
 * registered, newest first, into modules (at most capacity of them; modules
 * may be null when capacity is 0). Returns how many there are in all, which
 * may exceed capacity.
 */
DEVICE_PLATFORM_API int AfxListRegisteredModules(HINSTANCE* modules, int capacity);

#endif /* PLATFORM_AFX_H */
