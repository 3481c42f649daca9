/*
 * Finds an object by name: the first match, or null. The const overload reuses the non-const
 * search.
 */
#include "labels/engine/LabelLayout.h"

namespace kelvo {

LabelObject* LabelLayout::FindObject(const std::string& name) {
    for (LabelObject& o : objects)
        if (o.name == name)
            return &o;
    return nullptr;
}

const LabelObject* LabelLayout::FindObject(const std::string& name) const {
    return const_cast<LabelLayout*>(this)->FindObject(name);
}

} // namespace kelvo
