#pragma once
// Rows of a dataset as JSON: one object per row, one member per field, named after the
// field in lower case and typed by the field's data type.
//
// DataSet is the data layer's result set (platform::db::ResultSet) or anything of its
// shape: columnCount(), columnName(i), fieldType(i) (an enumeration with the data layer's
// names: String, Integer, ...), a cursor (first(), next(), eof(), position()) and
// current-row readers (isNull, asString, asInteger, asFloat, asDateTime with ms(), raw).
// JsonValue is the platform's reply model (platform::json::Value) or anything with its
// static makers (object, array, null, integer, number, string) and add/push.
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "json_datetime.h"

namespace jsonobject {

namespace dataset_detail {

inline std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Base64 in lines of 76 characters separated by CR LF.
inline std::string Base64Lines(std::string_view bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t line = 0;
    auto put = [&](char c) {
        if (line == 76) {
            out += "\r\n";
            line = 0;
        }
        out.push_back(c);
        ++line;
    };
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        put(kAlphabet[v >> 18]);
        put(kAlphabet[(v >> 12) & 63]);
        put(kAlphabet[(v >> 6) & 63]);
        put(kAlphabet[v & 63]);
    }
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        put(kAlphabet[v >> 18]);
        put(kAlphabet[(v >> 12) & 63]);
        put(i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=');
        put('=');
    }
    return out;
}

// Milliseconds since 1899-12-30 split into civil parts.
struct Civil {
    std::int64_t y;
    unsigned m, d;
    int hh, nn, ss, zzz;
};
inline Civil SplitMs(std::int64_t msSince1899) {
    const std::int64_t unixMs = msSince1899 - static_cast<std::int64_t>(kUnixDateDelta) * kMsPerDay;
    std::int64_t days = unixMs / kMsPerDay;
    std::int64_t rest = unixMs % kMsPerDay;
    if (rest < 0) {
        rest += kMsPerDay;
        --days;
    }
    Civil c{};
    CivilFromDays(days, c.y, c.m, c.d);
    c.hh = static_cast<int>(rest / 3600000);
    c.nn = static_cast<int>(rest / 60000 % 60);
    c.ss = static_cast<int>(rest / 1000 % 60);
    c.zzz = static_cast<int>(rest % 1000);
    return c;
}

}  // namespace dataset_detail

// "YYYY-MM-DD" of a date given in milliseconds since 1899-12-30.
inline std::string DataParaTextoJSON(std::int64_t msSince1899) {
    auto c = dataset_detail::SplitMs(msSince1899);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(c.y), c.m, c.d);
    return buf;
}

// ISO 8601 of a local time: "yyyy-mm-ddThh:nn:ss.zzz" and "Z" or the host's offset then.
inline std::string DataHoraParaTextoJSON(std::int64_t msSince1899) {
    auto c = dataset_detail::SplitMs(msSince1899);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d.%03d", static_cast<long long>(c.y), c.m, c.d, c.hh,
                  c.nn, c.ss, c.zzz);
    std::string out = buf;
    const std::int64_t local = msSince1899 - static_cast<std::int64_t>(kUnixDateDelta) * kMsPerDay;
    std::int64_t utc = local;
    if (!CurrentTimeZoneSource().LocalToUtc(local, utc)) utc = local;
    const std::int64_t offsetMin = (local - utc) / 60000;
    if (offsetMin == 0) return out + "Z";
    const std::int64_t a = offsetMin < 0 ? -offsetMin : offsetMin;
    std::snprintf(buf, sizeof buf, "%c%02lld:%02lld", offsetMin < 0 ? '-' : '+', static_cast<long long>(a / 60),
                  static_cast<long long>(a % 60));
    return out + buf;
}

// Adds one member per field of the current row to row; returns the count of fields that
// are not null (those whose type adds nothing included). Past the last row every field
// reads as null.
template <class JsonValue, class DataSet>
int CamposParaJSON(const DataSet& ds, JsonValue* row, bool includeNulls) {
    if (!row) throw std::runtime_error("Error Message, not init JSONOject ");
    int notNull = 0;
    for (std::size_t i = 0; i < ds.columnCount(); ++i) {
        std::string name = dataset_detail::LowerAscii(std::string(ds.columnName(i)));
        if (ds.eof() || ds.isNull(i)) {
            if (includeNulls) row->add(std::move(name), JsonValue::null());
            continue;
        }
        ++notNull;
        using FT = decltype(ds.fieldType(i));
        const FT t = ds.fieldType(i);
        if (t == FT::String) {
            row->add(std::move(name), JsonValue::string(ds.asString(i)));
        } else if (t == FT::SmallInt || t == FT::Integer || t == FT::AutoInc || t == FT::ShortInt) {
            row->add(std::move(name), JsonValue::integer(static_cast<std::int32_t>(ds.asInteger(i))));
        } else if (t == FT::LargeInt) {
            row->add(std::move(name), JsonValue::integer(ds.asInteger(i)));
        } else if (t == FT::Float || t == FT::Single || t == FT::Currency || t == FT::BCD || t == FT::FMTBCD) {
            row->add(std::move(name), JsonValue::number(ds.asFloat(i)));
        } else if (t == FT::Date) {
            row->add(std::move(name), JsonValue::string(DataParaTextoJSON(ds.asDateTime(i).ms())));
        } else if (t == FT::DateTime) {
            row->add(std::move(name), JsonValue::string(DataHoraParaTextoJSON(ds.asDateTime(i).ms())));
        } else if (t == FT::TimeStamp) {
            auto c = dataset_detail::SplitMs(ds.asDateTime(i).ms());
            char buf[40];
            std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02d:%02d:%02d", static_cast<long long>(c.y), c.m, c.d,
                          c.hh, c.nn, c.ss);
            row->add(std::move(name), JsonValue::string(buf));
        } else if (t == FT::Memo || t == FT::WideString || t == FT::WideMemo) {
            std::string s = ds.asString(i);
            row->add(std::move(name), JsonValue::string(s.empty() ? std::string(" ") : std::move(s)));
        } else if (t == FT::Blob) {
            const auto& cell = ds.raw(i);
            row->add(std::move(name), JsonValue::string(dataset_detail::Base64Lines(cell ? *cell : std::string())));
        }
    }
    return notNull;
}

// The array of row objects (all rows, or only the current one), or an object whose single
// member key holds it. The cursor ends where it started.
template <class JsonValue, class DataSet>
JsonValue DataSetParaJSONObject(DataSet& ds, std::string_view key, bool onlyCurrentRow) {
    const std::size_t bookmark = ds.position();
    struct Restore {
        DataSet& ds;
        std::size_t at;
        bool active;
        ~Restore() {
            if (!active) return;
            ds.first();
            for (std::size_t i = 0; i < at && !ds.eof(); ++i) ds.next();
        }
    } restore{ds, bookmark, !onlyCurrentRow};
    JsonValue rows = JsonValue::array();
    if (!onlyCurrentRow) ds.first();
    do {
        JsonValue row = JsonValue::object();
        CamposParaJSON(ds, &row, true);
        rows.push(std::move(row));
        if (onlyCurrentRow) break;
        ds.next();
    } while (!ds.eof());
    if (key.empty()) return rows;
    JsonValue wrapped = JsonValue::object();
    wrapped.add(std::string(key), std::move(rows));
    return wrapped;
}

// Compact text of DataSetParaJSONObject, made by the given writer of JsonValue.
template <class JsonValue, class DataSet, class Writer>
std::string DataSetParaJSON(DataSet& ds, std::string_view key, bool onlyCurrentRow, Writer write) {
    return write(DataSetParaJSONObject<JsonValue>(ds, key, onlyCurrentRow));
}

}  // namespace jsonobject
