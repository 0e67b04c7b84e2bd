#pragma once
// The viewer's folder commands without their questions: creating a folder, deleting a folder
// entry (a link is removed as a link, its target never touched), the folders that are never
// deleted, and the nearest existing folder after one went.
#include <string>

namespace harlowen {

enum class FolderResult { kDone, kExists, kNotEmpty, kRefused, kFailed };

// Creates `name` in `parent`. kExists when something is there already; kFailed with errno in
// `error`.
FolderResult CreateFolderIn(const std::string& parent, const std::string& name, int* error);

// "/", the home folder and every folder above it, by any name that reaches them.
bool FolderIsProtected(const std::string& folder);

// Removes an empty folder, or the link itself when the entry is a symbolic link. kNotEmpty when
// the folder still holds entries; kRefused for a protected folder; kFailed with errno.
FolderResult DeleteFolderEntry(const std::string& folder, int* error);

// `folder` when it exists, else the nearest existing folder above it ("/" at worst).
std::string ClimbToExistingFolder(std::string folder);

}  // namespace harlowen
