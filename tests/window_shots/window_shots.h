#pragma once
// The window-shots registry. A window adds itself with one small file in this folder:
//
//   HARLOWEN_WINDOW_SHOT(TFormPause) {
//     return std::make_unique<harlowen::TFormPause>(nullptr);
//   }
//
// The factory builds the window filled with sample data; the tool shows it at its default size and
// writes OUTDIR/<name>.png.
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace harlowen {
class Prompter;
class QtUiBridge;
}

namespace harlowen::shots {

using Factory = std::function<std::unique_ptr<QWidget>()>;

struct Entry {
  std::string name;
  Factory factory;
};

std::vector<Entry>& Registry();

struct Registrar {
  Registrar(const char* name, Factory factory) { Registry().push_back({name, std::move(factory)}); }
};

// A prompter that answers every question negatively (shots never ask).
harlowen::Prompter& QuietPrompter();
// A scratch folder for the run, with a few sub-folders in it.
const std::string& SampleFolder();
// The bridge the picture pools tell windows through; the first call starts the pools, which
// are shut down before the application (and the bridge with it) goes.
harlowen::QtUiBridge& PictureBridge();
// Writes a 640x480 landscape-like JPEG; `seed` (0-2) moves the sun and changes the colours.
void WriteSamplePicture(const std::string& path, int seed);

}  // namespace harlowen::shots

#define HARLOWEN_WINDOW_SHOT(name)                                                      \
  static std::unique_ptr<QWidget> WindowShot_##name();                                  \
  static const ::harlowen::shots::Registrar kWindowShot_##name(#name, &WindowShot_##name); \
  static std::unique_ptr<QWidget> WindowShot_##name()
