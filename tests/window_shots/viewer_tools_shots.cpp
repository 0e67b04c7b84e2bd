// The viewer's tool windows.
#include "platform/file_utils.h"
#include "support/jpeg_maker.h"
#include "support/temp_dir.h"
#include "viewer/jpeg_comments_form.h"
#include "viewer/nuke_folder_form.h"
#include "window_shots.h"

namespace harlowen {

HARLOWEN_WINDOW_SHOT(TFormNukeFolder) {
  return std::make_unique<TFormNukeFolder>(nullptr, shots::QuietPrompter(), "", "/home/user/Pictures/old holiday");
}

HARLOWEN_WINDOW_SHOT(TFormJpegComments) {
  test::JpegOptions options;
  options.comments = {"Sunset over the harbour, taken from the pier.\r\nSecond line of the caption.", "Second comment"};
  const std::string path = shots::SampleFolder() + "/commented.jpg";
  test::TempDir scratch;
  scratch.Write("c.jpg", test::MakeJpeg(options));
  FileCopy(path, scratch.File("c.jpg"));
  auto form = std::make_unique<TFormJpegComments>(nullptr, shots::QuietPrompter());
  form->LoadFile(path);
  return form;
}

}  // namespace harlowen
