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

}  // namespace harlowen::shots

#define HARLOWEN_WINDOW_SHOT(name)                                                      \
  static std::unique_ptr<QWidget> WindowShot_##name();                                  \
  static const ::harlowen::shots::Registrar kWindowShot_##name(#name, &WindowShot_##name); \
  static std::unique_ptr<QWidget> WindowShot_##name()
