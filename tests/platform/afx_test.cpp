// The extension-module registry as a library's start-up and shutdown use
// it, and as a host inspects it.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/afx.h"

namespace {

// Stand-ins for module handles and list entries: distinct addresses.
int moduleA;
int moduleB;
int classEntry;
int factoryEntry;
int staticClassEntry;

// Only the address is used, so the int's value never matters. One tag gives the same handle on
// each call and two tags give different ones, which lets the tests compare handles with ==.
HINSTANCE Module(int& tag) { return reinterpret_cast<HINSTANCE>(&tag); }

// The registry reports its full total even when the buffer is smaller, so the count is capped
// before the resize. With 20 modules, resizing to 20 would append four null handles that were
// never listed; the cap keeps the 16 that were written.
std::vector<HINSTANCE> RegisteredModules() {
  std::vector<HINSTANCE> modules(16);
  const int count = AfxListRegisteredModules(modules.data(), static_cast<int>(modules.size()));
  modules.resize(static_cast<std::size_t>(std::min(count, 16)));
  return modules;
}

// Sees no more than the 16 handles RegisteredModules returns, which is ample for the one or two
// modules these tests register.
bool IsRegistered(HINSTANCE module) {
  const std::vector<HINSTANCE> modules = RegisteredModules();
  return std::find(modules.begin(), modules.end(), module) != modules.end();
}

// Counts its destructions, to show that shutdown deletes what start-up made.
class CountedLibrary : public CDynLinkLibrary {
 public:
  // Keeps a reference to the caller's counter, so that counter has to outlive the shutdown that
  // deletes the library.
  CountedLibrary(AFX_EXTENSION_MODULE& record, int& destroyed)
      : CDynLinkLibrary(record), destroyed_(destroyed) {}
  ~CountedLibrary() override { ++destroyed_; }

 private:
  int& destroyed_;
};

// What the raw hook of a loading library does on attach.
void RawHookAttach() {
  // Each head is saved before it is cleared. In the other order the saved value would be null and
  // setup would have nothing to put back.
  AFX_MODULE_STATE* state = AfxGetModuleState();
  state->classList.savedHead = state->classList.head;
  state->classList.head = nullptr;
  state->factoryList.savedHead = state->factoryList.head;
  state->factoryList.head = nullptr;
}

TEST(ExtensionModule, StartUpRegistersAndShutdownUnregistersAndDeletes) {
  AFX_EXTENSION_MODULE record{};
  ASSERT_NE(AfxInitExtensionModule(record, Module(moduleA)), FALSE);
  EXPECT_NE(record.initialized, FALSE);
  EXPECT_EQ(record.module, Module(moduleA));
  EXPECT_EQ(record.resource, Module(moduleA));
  // Setup alone adds no library; the count rises only once a library object is constructed on the
  // record.
  EXPECT_EQ(AfxDynLinkLibraryCount(Module(moduleA)), 0);

  int destroyed = 0;
  // Constructing the object is what registers it, and no delete follows here because
  // AfxTermExtensionModule destroys it. The nothrow form turns a failed allocation into a null
  // that the next line can check.
  CDynLinkLibrary* library = new (std::nothrow) CountedLibrary(record, destroyed);
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->module(), Module(moduleA));
  EXPECT_EQ(library->systemLibrary(), FALSE);
  EXPECT_EQ(AfxDynLinkLibraryCount(Module(moduleA)), 1);
  EXPECT_TRUE(IsRegistered(Module(moduleA)));

  AfxTermExtensionModule(record, FALSE);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(AfxDynLinkLibraryCount(Module(moduleA)), 0);
  EXPECT_FALSE(IsRegistered(Module(moduleA)));
  // Shutdown also clears the record, not just the registry.
  EXPECT_EQ(record.initialized, FALSE);
  EXPECT_EQ(record.module, nullptr);
}

TEST(ExtensionModule, TwoModuleRecordsStaySeparate) {
  AFX_EXTENSION_MODULE first{};
  AFX_EXTENSION_MODULE second{};
  ASSERT_NE(AfxInitExtensionModule(first, Module(moduleA)), FALSE);
  ASSERT_NE(AfxInitExtensionModule(second, Module(moduleB)), FALSE);
  int destroyedFirst = 0;
  int destroyedSecond = 0;
  ASSERT_NE(new (std::nothrow) CountedLibrary(first, destroyedFirst), nullptr);
  ASSERT_NE(new (std::nothrow) CountedLibrary(second, destroyedSecond), nullptr);
  // A second library on the first record shares its counter, so shutting that record down must
  // bring destroyedFirst to 2.
  ASSERT_NE(new (std::nothrow) CountedLibrary(first, destroyedFirst), nullptr);
  EXPECT_EQ(AfxDynLinkLibraryCount(Module(moduleA)), 2);
  EXPECT_EQ(AfxDynLinkLibraryCount(Module(moduleB)), 1);
  // Three libraries but two handles: the module that owns two of them is listed once.
  EXPECT_EQ(RegisteredModules(), (std::vector<HINSTANCE>{Module(moduleA), Module(moduleB)}));

  AfxTermExtensionModule(first);
  EXPECT_EQ(destroyedFirst, 2);
  EXPECT_EQ(destroyedSecond, 0);
  EXPECT_EQ(AfxDynLinkLibraryCount(Module(moduleA)), 0);
  EXPECT_EQ(AfxDynLinkLibraryCount(Module(moduleB)), 1);
  EXPECT_EQ(second.module, Module(moduleB));

  AfxTermExtensionModule(first);  // a second shutdown changes nothing
  EXPECT_EQ(AfxDynLinkLibraryCount(Module(moduleB)), 1);

  AfxTermExtensionModule(second, TRUE);
  EXPECT_EQ(destroyedSecond, 1);
  EXPECT_TRUE(RegisteredModules().empty());
}

// The raw hook parks the process's list heads; setup takes the parked heads
// as the module's shared part and puts them back.
TEST(ExtensionModule, SetupRestoresTheHeadsTheRawHookSaved) {
  AFX_MODULE_STATE* state = AfxGetModuleState();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(AfxGetModuleState(), state) << "one state for the process";
  // Addresses of plain ints stand in for list heads. They are compared but must never be followed,
  // and the state is reset at the end so that later tests don't inherit them.
  state->classList.head = reinterpret_cast<CRuntimeClass*>(&classEntry);
  state->factoryList.head = reinterpret_cast<COleObjectFactory*>(&factoryEntry);

  RawHookAttach();
  EXPECT_EQ(state->classList.head, nullptr);
  EXPECT_EQ(state->factoryList.head, nullptr);
  EXPECT_EQ(state->classList.savedHead, reinterpret_cast<CRuntimeClass*>(&classEntry));
  EXPECT_EQ(state->factoryList.savedHead, reinterpret_cast<COleObjectFactory*>(&factoryEntry));

  AFX_EXTENSION_MODULE record{};
  ASSERT_NE(AfxInitExtensionModule(record, Module(moduleA)), FALSE);
  EXPECT_EQ(record.firstSharedClass, reinterpret_cast<CRuntimeClass*>(&classEntry));
  EXPECT_EQ(record.firstSharedFactory, reinterpret_cast<COleObjectFactory*>(&factoryEntry));
  EXPECT_EQ(state->classList.head, reinterpret_cast<CRuntimeClass*>(&classEntry));
  EXPECT_EQ(state->factoryList.head, reinterpret_cast<COleObjectFactory*>(&factoryEntry));
  EXPECT_EQ(state->classList.savedHead, nullptr);
  EXPECT_EQ(state->factoryList.savedHead, nullptr);

  // The library takes its shared lists from the record, so setup has to come first. The two checks
  // below must run before the shutdown, which deletes the object.
  CDynLinkLibrary* library = new (std::nothrow) CDynLinkLibrary(record);
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->sharedClasses(), reinterpret_cast<CRuntimeClass*>(&classEntry));
  EXPECT_EQ(library->sharedFactories(), reinterpret_cast<COleObjectFactory*>(&factoryEntry));
  AfxTermExtensionModule(record);
  *state = AFX_MODULE_STATE{};
}

TEST(ExtensionModule, SetupRefusesANullInstanceAndKeepsAnEarlierSetup) {
  AFX_MODULE_STATE* state = AfxGetModuleState();
  // A parked head is planted so that a refused setup has something it could wrongly consume.
  state->classList.savedHead = reinterpret_cast<CRuntimeClass*>(&staticClassEntry);
  AFX_EXTENSION_MODULE record{};
  EXPECT_EQ(AfxInitExtensionModule(record, nullptr), FALSE);
  EXPECT_EQ(record.initialized, FALSE);
  EXPECT_EQ(record.firstSharedClass, nullptr);
  EXPECT_EQ(state->classList.savedHead, reinterpret_cast<CRuntimeClass*>(&staticClassEntry))
      << "a refused setup must not touch the module state";

  // The refused record can be used again. The repeated setup with another module then reports
  // success yet leaves the record on moduleA.
  ASSERT_NE(AfxInitExtensionModule(record, Module(moduleA)), FALSE);
  EXPECT_NE(AfxInitExtensionModule(record, Module(moduleB)), FALSE);
  EXPECT_EQ(record.module, Module(moduleA));
  AfxTermExtensionModule(record);
  *state = AFX_MODULE_STATE{};
}

// The library on the other record is the witness: its count must still be 1 after the empty record
// is shut down.
TEST(ExtensionModule, ShutdownOfARecordNeverSetUpTouchesNothing) {
  AFX_EXTENSION_MODULE other{};
  ASSERT_NE(AfxInitExtensionModule(other, Module(moduleB)), FALSE);
  ASSERT_NE(new (std::nothrow) CDynLinkLibrary(other), nullptr);
  AFX_EXTENSION_MODULE never{};
  AfxTermExtensionModule(never);
  EXPECT_EQ(AfxDynLinkLibraryCount(Module(moduleB)), 1);
  AfxTermExtensionModule(other);
}

TEST(ExtensionModule, ListingReportsTheTotalBeyondCapacity) {
  AFX_EXTENSION_MODULE first{};
  AFX_EXTENSION_MODULE second{};
  ASSERT_NE(AfxInitExtensionModule(first, Module(moduleA)), FALSE);
  ASSERT_NE(AfxInitExtensionModule(second, Module(moduleB)), FALSE);
  ASSERT_NE(new (std::nothrow) CDynLinkLibrary(first), nullptr);
  ASSERT_NE(new (std::nothrow) CDynLinkLibrary(second), nullptr);
  // The second slot holds a marker handle. With a capacity of 1 the call may fill only the first
  // slot, yet it still returns 2.
  HINSTANCE modules[2] = {nullptr, Module(classEntry)};
  EXPECT_EQ(AfxListRegisteredModules(modules, 1), 2);
  EXPECT_EQ(modules[0], Module(moduleB)) << "newest first";
  EXPECT_EQ(modules[1], Module(classEntry)) << "wrote past the capacity";
  // A null buffer with capacity 0 is a way to ask for the total alone.
  EXPECT_EQ(AfxListRegisteredModules(nullptr, 0), 2);
  AfxTermExtensionModule(first);
  AfxTermExtensionModule(second);
  EXPECT_EQ(AfxListRegisteredModules(nullptr, 0), 0);
}

// Libraries load and unload on different threads; the registry stays whole.
TEST(ExtensionModule, ConcurrentStartUpsAndShutdownsKeepTheListIntact) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  // One tag per thread gives each its own module handle. The vector is sized before any thread
  // starts and never grows, so the addresses stay fixed.
  std::vector<int> tags(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it while the
    // threads run.
    threads.emplace_back([&tags, t] {
      const HINSTANCE module = Module(tags[static_cast<std::size_t>(t)]);
      for (int round = 0; round < kRounds; ++round) {
        AFX_EXTENSION_MODULE record{};
        // The count is taken per module, so it must be exactly 2 whatever the other threads are
        // registering at that moment.
        if (AfxInitExtensionModule(record, module) == FALSE ||
            new (std::nothrow) CDynLinkLibrary(record) == nullptr ||
            new (std::nothrow) CDynLinkLibrary(record) == nullptr ||
            AfxDynLinkLibraryCount(module) != 2) {
          ADD_FAILURE() << "thread " << t << " round " << round;
          return;
        }
        AfxTermExtensionModule(record);
      }
    });
  }
  // Joining first means the tags outlive their users and the final count is read when no thread is
  // still changing the registry.
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(AfxListRegisteredModules(nullptr, 0), 0);
}

}  // namespace
