/*
 * Each pair ends in its own NUL and the list in one more, so a dictionary without entries gives a
 * single NUL.
 */
#include "decoder/ogg_comments.h"

extern "C" {
#include <libavutil/dict.h>
}

namespace lumenaudio {

std::string oggCommentList(const AVDictionary *comments) {
    std::string list;
    const AVDictionaryEntry *entry = nullptr;
    while ((entry = av_dict_get(comments, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
        list += entry->key;
        list += '=';
        list += entry->value;
        list += '\0';
    }
    list += '\0';
    return list;
}

} // namespace lumenaudio
