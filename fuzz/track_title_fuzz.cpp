// The player's title builder on the tags a stream hands over. Input: a byte
// choosing which tags there are, then the Shoutcast metadata block up to a
// NUL, then the Ogg comment list (NUL-separated; the harness ends it).
#include "fuzz_input.h"
#include "tracktitle.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    lumenharbor::fuzz::FuzzInput input(data, size);
    const std::uint8_t which = input.byte();
    const std::string rest = input.restText();
    const std::size_t metaEnd = std::min(rest.find('\0'), rest.size());
    const std::string meta = rest.substr(0, metaEnd);
    std::string comments = metaEnd < rest.size() ? rest.substr(metaEnd + 1) : std::string();
    comments.append(2, '\0'); // the list's end, whatever came before

    const bool hasMeta = (which & 1) != 0;
    const bool hasComments = (which & 2) != 0;
    const QString previous = QStringLiteral("previous");
    int untitled = which >> 2;
    const int untitledBefore = untitled;
    const QString title = TrackTitle::next(hasMeta ? meta.c_str() : nullptr,
                                           hasComments ? comments.c_str() : nullptr, previous, untitled);

    FUZZ_CHECK(untitled == untitledBefore || untitled == untitledBefore + 1);
    if (hasMeta) {
        FUZZ_CHECK(untitled == untitledBefore);
        const auto fromMeta = TrackTitle::fromShoutcastMeta(meta.c_str());
        FUZZ_CHECK(title == (fromMeta ? *fromMeta : previous));
        // A title is a piece of the block: never longer than it.
        if (fromMeta)
            FUZZ_CHECK(static_cast<std::size_t>(fromMeta->size()) <= meta.size());
    }
    return 0;
}
