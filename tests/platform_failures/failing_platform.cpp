// The failing stand-in: handles are fixed objects named for what they are;
// the framework keeps one record and the objects made for it.

#include "failing_platform.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// What the fake HDC, HBITMAP and HGDIOBJ values point at. NameOf casts a handle back to this type,
// so every non-null handle given to these functions must be the address of one of the objects
// below.
struct Handle {
    const char* name;
    // Pixel memory and its length in bytes, filled in for the bitmap alone.
    unsigned char* bits = nullptr;
    std::size_t size = 0;
};

Handle displayContext{"display"};
Handle memoryContext{"memory"};
Handle bitmap{"bitmap"};
Handle stockBitmap{"stock"};

// Guards failures and calls. Record and Failing each take it themselves, so neither may be called
// with it held.
std::mutex mutex;
unsigned failures = 0;
std::string calls;
// The framework deletes the object made for a record when the record's use
// ends.
CDynLinkLibrary* madeObject = nullptr;

// Parked by the raw hook, and put back by AfxInitExtensionModule, as the
// framework does: not null, so that the parking shows.
CRuntimeClass* const kClassListHead = reinterpret_cast<CRuntimeClass*>(&displayContext);
// The list starts unparked: its head is set and nothing is saved.
AFX_MODULE_STATE moduleState{{kClassListHead, nullptr}, {nullptr, nullptr}};

void Record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls += call + "\n";
}

// True when any bit of the mask is set in the current failures.
bool Failing(unsigned failure) {
    std::lock_guard<std::mutex> lock(mutex);
    return (failures & failure) != 0;
}

const char* NameOf(const void* handle) {
    return handle == nullptr ? "null" : static_cast<const Handle*>(handle)->name;
}

}  // namespace

namespace failing_platform {

// Replaces the whole set rather than adding to it, so Fail(0) makes everything succeed again.
void Fail(unsigned which) {
    std::lock_guard<std::mutex> lock(mutex);
    failures = which;
}

std::string TakeCalls() {
    std::lock_guard<std::mutex> lock(mutex);
    std::string taken;
    // Reading and emptying the log under one lock means no call is lost or handed out twice.
    taken.swap(calls);
    return taken;
}

}  // namespace failing_platform

HDC CreateDCW(LPCWSTR, LPCWSTR, LPCWSTR, const void*) {
    HDC dc = Failing(failing_platform::kNoDisplay) ? nullptr : reinterpret_cast<HDC>(&displayContext);
    Record(std::string("CreateDCW = ") + NameOf(dc));
    return dc;
}

HDC CreateCompatibleDC(HDC reference) {
    HDC dc = Failing(failing_platform::kNoMemoryContext) ? nullptr : reinterpret_cast<HDC>(&memoryContext);
    Record(std::string("CreateCompatibleDC(") + NameOf(reference) + ") = " + NameOf(dc));
    return dc;
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD) {
    HBITMAP made = nullptr;
    // Cleared first, so that every failing path leaves the caller with null pixels.
    if (bits != nullptr)
        *bits = nullptr;
    if (!Failing(failing_platform::kNoBitmap) && info != nullptr) {
        // Zero-filled, as the platform's pixel memory starts.
        const BITMAPINFOHEADER& header = info->bmiHeader;
        // Three bytes a pixel, each row rounded up to four bytes: a width of 5 gives 15, padded to
        // 16, so a height of 2 takes 32 bytes. The height has to be positive.
        bitmap.size = static_cast<std::size_t>((header.biWidth * 3 + 3) / 4 * 4) *
                      static_cast<std::size_t>(header.biHeight);
        bitmap.bits = static_cast<unsigned char*>(std::calloc(bitmap.size, 1));
        if (bitmap.bits != nullptr) {
            made = reinterpret_cast<HBITMAP>(&bitmap);
            if (bits != nullptr)
                *bits = bitmap.bits;
        }
    }
    Record(std::string("CreateDIBSection(") + NameOf(dc) + ") = " + NameOf(made));
    return made;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    // Selections aren't tracked: whenever both handles are given, the stock bitmap is reported as
    // displaced, even when it is itself being put back.
    HGDIOBJ displaced = dc != nullptr && object != nullptr ? &stockBitmap : nullptr;
    Record(std::string("SelectObject(") + NameOf(dc) + ", " + NameOf(object) + ") = " + NameOf(displaced));
    return displaced;
}

BOOL BitBlt(HDC destination, int, int, int, int, HDC source, int, int, DWORD) {
    // The rectangle and the raster operation are ignored. A copy needs both contexts and live
    // pixel memory, and then fills the whole bitmap with kScreenByte.
    const bool copied = destination != nullptr && source != nullptr && bitmap.bits != nullptr;
    if (copied)
        std::memset(bitmap.bits, failing_platform::kScreenByte, bitmap.size);
    Record(std::string("BitBlt(") + NameOf(destination) + ", " + NameOf(source) + ") = " + (copied ? "1" : "0"));
    return copied ? TRUE : FALSE;
}

BOOL DeleteDC(HDC dc) {
    Record(std::string("DeleteDC(") + NameOf(dc) + ")");
    return dc != nullptr ? TRUE : FALSE;
}

BOOL DeleteObject(HGDIOBJ object) {
    Record(std::string("DeleteObject(") + NameOf(object) + ")");
    // Only the bitmap owns memory. Nulling the pointer makes a later BitBlt answer 0 and a second
    // delete harmless.
    if (object == &bitmap) {
        std::free(bitmap.bits);
        bitmap.bits = nullptr;
    }
    return object != nullptr ? TRUE : FALSE;
}

int GetSystemMetrics(int) {
    return 0;
}

// The framework -------------------------------------------------------

AFX_MODULE_STATE* AfxGetModuleState() {
    // Callers get the one shared object, so what they change in its class list is what
    // AfxInitExtensionModule finds.
    Record("AfxGetModuleState");
    return &moduleState;
}

BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& record, HINSTANCE instance) {
    // What the raw hook left: the list parked, its head cleared.
    const bool parked = moduleState.classList.head == nullptr && moduleState.classList.savedHead == kClassListHead;
    // The list is put back before the refusal is decided, so a refused start-up restores it too.
    moduleState.classList.head = moduleState.classList.savedHead;
    moduleState.classList.savedHead = nullptr;
    // A null instance is refused as well. The record is then left untouched, which
    // AfxTermExtensionModule later logs as "(not set up)".
    const bool refused = Failing(failing_platform::kNoExtensionModule) || instance == nullptr;
    if (!refused) {
        record.initialized = TRUE;
        record.module = instance;
    }
    Record(std::string("AfxInitExtensionModule") + (parked ? " (lists parked)" : " (lists not parked)") + " = " +
           (refused ? "0" : "1"));
    return refused ? FALSE : TRUE;
}

void AfxTermExtensionModule(AFX_EXTENSION_MODULE& record, BOOL) {
    // Logged before the reset below, which clears the initialized flag that the text depends on.
    Record(std::string("AfxTermExtensionModule") + (record.initialized ? "" : " (not set up)"));
    record = AFX_EXTENSION_MODULE{};
    // Does nothing when no object was made; otherwise it ends in the class's own operator delete.
    delete madeObject;
    madeObject = nullptr;
}

// Copies the module out of the record, so AfxInitExtensionModule must have filled the record in
// first.
CDynLinkLibrary::CDynLinkLibrary(AFX_EXTENSION_MODULE& record, BOOL systemLibrary) noexcept
    : record_(&record),
      module_(record.module),
      resource_(record.resource),
      classes_(nullptr),
      factories_(nullptr),
      systemLibrary_(systemLibrary),
      linked_(false),
      next_(nullptr) {
    madeObject = this;
    Record("CDynLinkLibrary");
}

CDynLinkLibrary::~CDynLinkLibrary() = default;

// Being noexcept, a null result makes the new expression skip the constructor, so a failure logs
// "= null" with no "CDynLinkLibrary" line after it.
void* CDynLinkLibrary::operator new(std::size_t size, const std::nothrow_t&) noexcept {
    void* memory = Failing(failing_platform::kNoFrameworkObject) ? nullptr : std::malloc(size);
    Record(std::string("new CDynLinkLibrary = ") + (memory != nullptr ? "memory" : "null"));
    return memory;
}

void CDynLinkLibrary::operator delete(void* memory) noexcept {
    // Pairs with the malloc in operator new.
    std::free(memory);
}

void CDynLinkLibrary::operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}

int AfxDynLinkLibraryCount(HINSTANCE) {
    return 0;
}

int AfxListRegisteredModules(HINSTANCE*, int) {
    return 0;
}
