#pragma once
// The label template files of the data folder.
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

// Full paths of the "*.fr3" files directly in folder (folders skipped), in the
// order the file system returns them. The extension is matched without regard
// to letter case, as the files come from Windows stations too.
std::vector<std::string> ListTemplateFiles(const std::string& folder);

// A regular file (or a link to one) of that name exists: a folder is no template.
bool TemplateFileExists(const std::string& path);

// File name without folder and extension: "/data/Этикетка 1.fr3" gives "Этикетка 1".
std::string TemplateDisplayName(std::string_view path);

// folder + "Этикетка " + N + ".fr3" with the smallest N from 1 upwards for
// which nothing of that name exists. folder ends with '/'.
std::string NewTemplatePath(const std::string& folder);

} // namespace kelvo
