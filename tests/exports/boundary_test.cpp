// What a host sees of the two libraries before it calls anything: the
// exported names, the SONAME, their independence, and the registration with
// the application framework that loading and unloading perform.

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/exports_library.h"
#include "platform/afx.h"

namespace {

using test_support::LoadedLibrary;

// Examines the library files with nm and readelf, then loads them and watches the framework's
// registrations. The boundary tests compare tool output, or symbols looked up at run time, with
// the kLibraries table. The startup tests turn a symbol's address into a module handle with
// ModuleOf and ask the framework about that handle. They end by expecting no registered module at
// all, so nothing else in the process may stay registered. A command that cannot be started yields
// empty text.
std::string RunCommand(const std::string& command) {
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) {
        return output;
    }
    char chunk[4096];
    std::size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe.get())) > 0) {
        output.append(chunk, got);
    }
    return output;
}

// Expects lines of address, kind and name, such as "0000000000001139 T ScreenMetric", and passes
// over lines with fewer fields. If nm prints nothing the set is empty, which fails the comparison
// with a library's expected names.
std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
    std::set<std::string> names;
    std::istringstream lines(RunCommand("nm -D --defined-only '" + library + "'"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, kind, name;
        if (fields >> address >> kind >> name) {
            names.insert(name);
        }
    }
    return names;
}

// The expectations for one library. The exports are compared as a whole set, so a new export must
// be added here; mustNotNeed is a fragment of the other library's name, without a version.
struct LibraryFacts {
    const char* path;
    std::set<std::string> exports;
    const char* soname;
    const char* mustNotNeed;
};

const LibraryFacts kLibraries[] = {
    {PICTAVO_LIBRARY, {"BMPWGAConvertBits", "SaveDisplayQVGA", "SaveDisplayWVGA"}, "libPictavo.so.1.0.0.1", "libSandrel"},
    {SANDREL_LIBRARY, {"ScreenMetric"}, "libSandrel.so.1.0.0.1", "libPictavo"},
};

TEST(LibraryBoundary, ExportsExactlyItsOwnNames) {
    for (const LibraryFacts& library : kLibraries) {
        SCOPED_TRACE(library.path);
        EXPECT_EQ(DefinedDynamicSymbols(library.path), library.exports);
    }
}

TEST(LibraryBoundary, CarriesTheVersionInItsSonameAndNeedsNotTheOther) {
    for (const LibraryFacts& library : kLibraries) {
        SCOPED_TRACE(library.path);
        const std::string dynamic = RunCommand(std::string("readelf -d '") + library.path + "'");
        // The closing bracket is part of the search text, so a soname that merely begins with the
        // expected one does not match.
        EXPECT_NE(dynamic.find(std::string("Library soname: [") + library.soname + "]"), std::string::npos)
            << dynamic;
        // Searches the entire dynamic section, so a dependency on the other library is found
        // whatever version its name carries.
        EXPECT_EQ(dynamic.find(library.mustNotNeed), std::string::npos) << dynamic;
    }
}

TEST(LibraryBoundary, EveryExportResolvesByItsUndecoratedName) {
    for (const LibraryFacts& library : kLibraries) {
        LoadedLibrary loaded(library.path);
        ASSERT_TRUE(loaded.Loaded()) << loaded.Error();
        for (const std::string& name : library.exports) {
            EXPECT_NE(loaded.Symbol<void>(name.c_str()), nullptr) << name;
        }
    }
}

// Uses the load address of the object that contains the address as its module handle. An address
// outside every loaded object, including null from a failed lookup, gives null.
HINSTANCE ModuleOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0) {
        return nullptr;
    }
    return static_cast<HINSTANCE>(info.dli_fbase);
}

// The first call passes no buffer and only asks for the count; the second fills a vector of that
// size. No library may be loaded or unloaded between the two.
std::vector<HINSTANCE> RegisteredModules() {
    std::vector<HINSTANCE> modules(static_cast<std::size_t>(AfxListRegisteredModules(nullptr, 0)));
    AfxListRegisteredModules(modules.data(), static_cast<int>(modules.size()));
    return modules;
}

TEST(ModuleStartup, EachLibraryRegistersOnLoadAndUnregistersOnUnload) {
    LoadedLibrary pictavo(PICTAVO_LIBRARY);
    ASSERT_TRUE(pictavo.Loaded()) << pictavo.Error();
    LoadedLibrary sandrel(SANDREL_LIBRARY);
    ASSERT_TRUE(sandrel.Loaded()) << sandrel.Error();

    // The handles are taken while both libraries are loaded, because their symbols are no longer
    // available for this lookup after Close.
    HINSTANCE pictavoModule = ModuleOf(pictavo.Symbol<void>("BMPWGAConvertBits"));
    HINSTANCE sandrelModule = ModuleOf(sandrel.Symbol<void>("ScreenMetric"));
    ASSERT_NE(pictavoModule, nullptr);
    ASSERT_NE(sandrelModule, nullptr);
    ASSERT_NE(pictavoModule, sandrelModule);

    // One dynamic-library object each, under each library's own record.
    EXPECT_EQ(AfxDynLinkLibraryCount(pictavoModule), 1);
    EXPECT_EQ(AfxDynLinkLibraryCount(sandrelModule), 1);
    const std::vector<HINSTANCE> both = RegisteredModules();
    EXPECT_NE(std::find(both.begin(), both.end(), pictavoModule), both.end());
    EXPECT_NE(std::find(both.begin(), both.end(), sandrelModule), both.end());

    // Unloading one leaves the other registered.
    sandrel.Close();
    // After Close the handle serves only as a key for the count and must not be used to reach into
    // the module.
    EXPECT_EQ(AfxDynLinkLibraryCount(sandrelModule), 0);
    EXPECT_EQ(AfxDynLinkLibraryCount(pictavoModule), 1);
    pictavo.Close();
    EXPECT_EQ(AfxDynLinkLibraryCount(pictavoModule), 0);
    EXPECT_TRUE(RegisteredModules().empty());
}

TEST(ModuleStartup, ReloadingRegistersAgain) {
    // The library object is local to each round. A registration left behind by an earlier round
    // would show up in the count of 1 or in the final check for an empty list.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        LoadedLibrary pictavo(PICTAVO_LIBRARY);
        ASSERT_TRUE(pictavo.Loaded()) << pictavo.Error();
        EXPECT_EQ(AfxDynLinkLibraryCount(ModuleOf(pictavo.Symbol<void>("SaveDisplayQVGA"))), 1);
    }
    // Stands outside the loop so that the last round's library object has already been destroyed.
    EXPECT_TRUE(RegisteredModules().empty());
}

}  // namespace
