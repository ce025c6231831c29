#include "entry/ui_module_loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "entry/ui_module.h"
#include "platform/linux/program_folder.h"

namespace kalvoran {
namespace {

// The module stays loaded until the program ends: the window and Qt's own clean-up at exit
// run code from it.
void* LoadedEntry(const char* symbol) {
  // By full path: the search path of whoever calls dlopen (a sanitizer's runtime, say) need not
  // include the program's folder. Once chosen, the file's own load error is what the user sees.
  static const std::string path = UiModulePath(
      ProgramFolder(), KALVORAN_INSTALLED_UI_MODULE_FOLDER, [](const std::string& file) {
        std::error_code error;
        return std::filesystem::is_regular_file(file, error);
      });
  static void* const module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* error = ::dlerror();
    std::fprintf(stderr, "kalvoran: cannot load %s: %s\n", kUiModuleFile,
                 error != nullptr ? error : "unknown error");
    return nullptr;
  }
  return ::dlsym(module, symbol);
}

}  // namespace

int RunWindowFromUiModule(int argc, char** argv) {
  const auto run = reinterpret_cast<RunWindowEntry>(LoadedEntry(kRunWindowSymbol));
  return run != nullptr ? run(argc, argv) : 1;
}

std::string DrawBannerFromUiModule() {
  const auto draw = reinterpret_cast<DrawBannerEntry>(LoadedEntry(kDrawBannerSymbol));
  std::string dib;
  if (draw == nullptr || !draw(&dib)) {
    return {};
  }
  return dib;
}

}  // namespace kalvoran
