// How a forked test child ends: with _exit, so that nothing of the test
// runner (GoogleTest, sanitizer reports, static destructors) runs twice.
//
//   if (fork() == 0) {
//     ...
//     test_support::ExitChild(code);
//   }
//
// _exit also skips what --coverage adds at exit: the writing of the gcov
// counters. In a coverage build (PICTAVO_COVERAGE, which the coverage
// preset defines) the child writes them first, so that the lines it alone
// ran count as run. Every program and library built with --coverage holds
// its own copy of libgcov with its own counters, which its __gcov_exit
// writes when exit or dlclose runs the module's destructors; the libraries
// export none of it. So the child looks each module's __gcov_exit up in the
// module's symbol table and calls it, as exit would have. A child under a
// file-size limit it cannot lift writes nothing: its counters would be cut
// short and spoil the files every later process adds to.
#ifndef TEST_SUPPORT_CHILD_EXIT_H
#define TEST_SUPPORT_CHILD_EXIT_H

#include <unistd.h>

#if defined(PICTAVO_COVERAGE)
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#endif

namespace test_support {

#if defined(PICTAVO_COVERAGE)
namespace child_exit_detail {

using DumpFunction = void (*)();

// The address of __gcov_exit in the module info describes, or null: read
// from the symbol table of its file (the program's own through /proc).
inline DumpFunction FindGcovExit(const dl_phdr_info& info) {
  const char* path = info.dlpi_name[0] != '\0' ? info.dlpi_name : "/proc/self/exe";
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0 ||
      static_cast<std::size_t>(status.st_size) < sizeof(ElfW(Ehdr))) {
    if (fd >= 0)
      close(fd);
    return nullptr;
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (mapped == MAP_FAILED)
    return nullptr;
  const auto* bytes = static_cast<const unsigned char*>(mapped);
  const auto* header = static_cast<const ElfW(Ehdr)*>(mapped);
  DumpFunction found = nullptr;
  if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) == 0 &&
      header->e_shoff + std::size_t{header->e_shnum} * sizeof(ElfW(Shdr)) <= size) {
    const auto* sections = reinterpret_cast<const ElfW(Shdr)*>(bytes + header->e_shoff);
    for (unsigned i = 0; i < header->e_shnum && found == nullptr; ++i) {
      const ElfW(Shdr)& table = sections[i];
      if (table.sh_type != SHT_SYMTAB || table.sh_link >= header->e_shnum ||
          table.sh_offset + table.sh_size > size)
        continue;
      const ElfW(Shdr)& names = sections[table.sh_link];
      const auto* symbols = reinterpret_cast<const ElfW(Sym)*>(bytes + table.sh_offset);
      for (std::size_t k = 0; k < table.sh_size / sizeof(ElfW(Sym)); ++k) {
        const ElfW(Sym)& symbol = symbols[k];
        if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_value == 0 ||
            symbol.st_name >= names.sh_size)
          continue;
        const char* name = reinterpret_cast<const char*>(bytes + names.sh_offset + symbol.st_name);
        if (std::strcmp(name, "__gcov_exit") == 0) {
          found = reinterpret_cast<DumpFunction>(info.dlpi_addr + symbol.st_value);
          break;
        }
      }
    }
  }
  munmap(mapped, size);
  return found;
}

inline int DumpModule(dl_phdr_info* info, std::size_t, void*) {
  if (const DumpFunction dump = FindGcovExit(*info))
    dump();
  return 0;
}

}  // namespace child_exit_detail
#endif

[[noreturn]] inline void ExitChild(int code) {
#if defined(PICTAVO_COVERAGE)
  rlimit size{};
  const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
  if (getrlimit(RLIMIT_FSIZE, &size) == 0 &&
      (size.rlim_cur == RLIM_INFINITY || setrlimit(RLIMIT_FSIZE, &none) == 0))
    dl_iterate_phdr(child_exit_detail::DumpModule, nullptr);
#endif
  _exit(code);
}

}  // namespace test_support

#endif  // TEST_SUPPORT_CHILD_EXIT_H
