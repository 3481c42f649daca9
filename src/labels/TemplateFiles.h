#pragma once
// What the operator does to label template files: rename, delete, export and
// import. Failures report nothing beyond the result: the template list simply
// shows the files that exist afterwards.
#include "labels/LABEL_REPORT_LIST.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace kelvo {

// Whether two paths name the same template, letter case aside (Latin and
// Cyrillic letters, as on the Windows stations the templates come from).
bool SameTemplatePath(std::string_view a, std::string_view b);

// Renames the template at `path` to folder + newName + ".fr3" (folder ends
// with '/'). Blanks around the name are dropped; an empty name, or one with a
// '/' that would lead out of the folder, does nothing. A name that is the
// template's own, letter case aside, keeps the file as it is. Otherwise a
// template of the new name is replaced and the template moved; its print-list
// entry, if any, follows it (an entry of the replaced template is dropped, as
// its file now holds the moved one). Returns the template's path afterwards:
// `path` itself when nothing was moved.
std::string RenameTemplate(const std::string& folder, const std::string& path, std::string_view newName,
                           LABEL_REPORT_LIST& list);

// Deletes the template file; the print list is left as it is.
bool DeleteTemplate(const std::string& path);

// Copies `from` to `to`, replacing a file there. The copy is written beside
// `to` first and renamed over it, so a failed copy never leaves a damaged
// file behind. Permission bits follow the source unless `mode` is given.
bool CopyFileReplacing(const std::string& from, const std::string& to);
bool CopyFileReplacing(const std::string& from, const std::string& to, std::optional<mode_t> mode);

// The template path an imported file gets: folder + its name without folder
// and extension + ".fr3".
std::string ImportTarget(const std::string& folder, const std::string& chosen);

// Copies `chosen` into the folder as ImportTarget, replacing a template of
// that name, with the mode the umask gives a new file there. A file that
// already is that template, or is the folder's file of that name in other
// letter case, is left alone. Returns whether a copy was made.
bool ImportTemplate(const std::string& folder, const std::string& chosen);

} // namespace kelvo
