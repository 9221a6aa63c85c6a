// ISO 8601 and GUID readers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "json_datetime.h"
#include "json_guid.h"
#include "json_text.h"

using namespace jsonobject;

// Feeds the same text to the date, GUID and host-date readers; all results are discarded except
// for the GUID round trip.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text = Utf8ToUtf16(std::string(reinterpret_cast<const char*>(data), size));
    std::int64_t ms = 0;
    if (ParseIsoDateTimeMillis(text, ms)) MillisToLocalDateTime(ms);
    TGUID g;
    if (ParseGuidText(text, g)) {
        TGUID again;
        // Any GUID that parses must survive GuidToText and parse back equal; abort makes the
        // fuzzer report the input.
        if (!ParseGuidText(GuidToText(g), again) || !(again == g)) std::abort();
    }
    TDateTime d;
    HostTextToDateTime(text, d);
    return 0;
}
