// The extension-module registry: one module state and one list of
// dynamic-library objects for the whole process, as the framework keeps them.
#include "platform/afx.h"

#include <cstdlib>
#include <mutex>

namespace {

AFX_MODULE_STATE moduleState{};

// Guards the dynamic-library list and the records while they are linked or
// unlinked. Never held while an object is deleted.
std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

// The process-wide list of dynamic-library objects, newest first. Every
// member is used with RegistryMutex held.
struct AfxDynLinkLibraryList {
  static CDynLinkLibrary* first;

  static CDynLinkLibrary*& Next(CDynLinkLibrary& library) { return library.next_; }
  static const CDynLinkLibrary* Next(const CDynLinkLibrary& library) { return library.next_; }
  static bool& Linked(CDynLinkLibrary& library) { return library.linked_; }
  static bool MadeFor(const CDynLinkLibrary& library, const AFX_EXTENSION_MODULE& record) {
    return library.record_ == &record;
  }
};

CDynLinkLibrary* AfxDynLinkLibraryList::first = nullptr;

namespace {

using List = AfxDynLinkLibraryList;

}  // namespace

AFX_MODULE_STATE* AfxGetModuleState() { return &moduleState; }

BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& record, HINSTANCE instance) {
  if (instance == nullptr) {
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(RegistryMutex());
  if (record.initialized) {
    // A module may be set up more than once; the first setup stands.
    return TRUE;
  }
  record.module = instance;
  record.resource = instance;
  // The raw hook parked the heads so that the module's own static objects
  // started fresh lists; what they registered is the module's shared part.
  record.firstSharedClass = moduleState.classList.savedHead;
  record.firstSharedFactory = moduleState.factoryList.savedHead;
  moduleState.classList.head = moduleState.classList.savedHead;
  moduleState.classList.savedHead = nullptr;
  moduleState.factoryList.head = moduleState.factoryList.savedHead;
  moduleState.factoryList.savedHead = nullptr;
  record.initialized = TRUE;
  return TRUE;
}

CDynLinkLibrary::CDynLinkLibrary(AFX_EXTENSION_MODULE& record, BOOL systemLibrary) noexcept
    : record_(&record),
      module_(record.module),
      resource_(record.resource),
      classes_(record.firstSharedClass),
      factories_(record.firstSharedFactory),
      systemLibrary_(systemLibrary),
      linked_(true),
      next_(nullptr) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  next_ = List::first;
  List::first = this;
}

CDynLinkLibrary::~CDynLinkLibrary() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  if (!linked_) {
    return;
  }
  for (CDynLinkLibrary** link = &List::first; *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
  linked_ = false;
}

// The framework's heap is the C heap; the objects are made in one library
// and deleted here, so both ends must use the same allocator.
void* CDynLinkLibrary::operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size);
}

void CDynLinkLibrary::operator delete(void* memory) noexcept { std::free(memory); }

void CDynLinkLibrary::operator delete(void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}

void AfxTermExtensionModule(AFX_EXTENSION_MODULE& record, BOOL /* all */) {
  CDynLinkLibrary* doomed = nullptr;
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    if (!record.initialized) {
      return;
    }
    CDynLinkLibrary** link = &List::first;
    while (*link != nullptr) {
      CDynLinkLibrary* library = *link;
      if (List::MadeFor(*library, record)) {
        *link = List::Next(*library);
        List::Linked(*library) = false;
        List::Next(*library) = doomed;
        doomed = library;
      } else {
        link = &List::Next(*library);
      }
    }
    record = AFX_EXTENSION_MODULE{};
  }
  // Deleted outside the lock: a destructor may want the registry itself.
  while (doomed != nullptr) {
    CDynLinkLibrary* next = List::Next(*doomed);
    delete doomed;
    doomed = next;
  }
}

int AfxDynLinkLibraryCount(HINSTANCE module) {
  if (module == nullptr) {
    return 0;
  }
  std::lock_guard<std::mutex> lock(RegistryMutex());
  int count = 0;
  for (const CDynLinkLibrary* library = List::first; library != nullptr;
       library = List::Next(*library)) {
    if (library->module() == module) {
      ++count;
    }
  }
  return count;
}

int AfxListRegisteredModules(HINSTANCE* modules, int capacity) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  int count = 0;
  for (const CDynLinkLibrary* library = List::first; library != nullptr;
       library = List::Next(*library)) {
    bool seen = false;
    for (const CDynLinkLibrary* earlier = List::first; earlier != library;
         earlier = List::Next(*earlier)) {
      seen = seen || earlier->module() == library->module();
    }
    if (seen) {
      continue;
    }
    if (modules != nullptr && count < capacity) {
      modules[count] = library->module();
    }
    ++count;
  }
  return count;
}
