#pragma once
// Hooks through which a window opens windows that are built elsewhere (the picture viewer, the
// header information window, the article reader, the post window, the pattern search). The program fills them at start-up; an empty
// hook means that window is not there, and the buttons leading to it stay disabled.
#include <functional>
#include <string>

namespace harlowen {

struct HeaderRecord;

struct WindowOpeners {
  // Finds the subject of a saved file by its contents (DupeFindSubjectByContents).
  using SubjectByContents = std::function<bool(const std::string& path, std::string& subject)>;
  // Opens a picture viewer with `modeFlags` under the settings sub-key `subKey` (empty: the
  // viewer's default) and shows `path` when it is not empty. False when the path does not match
  // the viewer's file mask (the viewer is then closed again).
  std::function<bool(int modeFlags, const std::string& subKey, const SubjectByContents& lookup,
                     const std::string& path)>
      viewer;
  // Shows the information window of a header (the row's identity; it copies under the lock).
  std::function<void(const HeaderRecord* header)> info;
  // Opens a reader window on a header (the row's identity) and starts fetching the article.
  std::function<void(const HeaderRecord* header)> read;
  // Opens a post window with the group `groupId` chosen (a group id of the group table; an id
  // that is not there leaves the first group chosen).
  std::function<void(int groupId)> post;
  // Creates and shows a pattern search window.
  std::function<void()> search;
};

}  // namespace harlowen
