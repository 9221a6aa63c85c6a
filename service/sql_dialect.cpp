#include "sql_dialect.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Self-contained on purpose (no platform layer): the fuzz target builds this file alone.
namespace korvane {
namespace {

using std::size_t;
using std::string;
using std::string_view;

constexpr size_t npos = string::npos;

constexpr unsigned char upperAscii(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

// Blanks and control characters, as the platform's Trim sees them.
constexpr bool isSpace(char c) { return static_cast<unsigned char>(c) <= 32; }

bool equalAt(string_view text, size_t pos, string_view needle) {
    if (pos > text.size() || text.size() - pos < needle.size()) return false;
    for (size_t i = 0; i < needle.size(); ++i)
        if (upperAscii(text[pos + i]) != upperAscii(needle[i])) return false;
    return true;
}

bool startsWithNoCase(string_view text, string_view prefix) { return equalAt(text, 0, prefix); }

bool equalsNoCase(string_view a, string_view b) { return a.size() == b.size() && equalAt(a, 0, b); }

// Long needles (whole sub-selects, conditions) go through KMP so that a search never costs
// more than the two lengths together.
size_t findLong(string_view text, string_view needle, size_t from) {
    std::vector<size_t> fail(needle.size(), 0);
    for (size_t i = 1, k = 0; i < needle.size(); ++i) {
        while (k > 0 && upperAscii(needle[i]) != upperAscii(needle[k])) k = fail[k - 1];
        if (upperAscii(needle[i]) == upperAscii(needle[k])) ++k;
        fail[i] = k;
    }
    for (size_t i = from, k = 0; i < text.size(); ++i) {
        while (k > 0 && upperAscii(text[i]) != upperAscii(needle[k])) k = fail[k - 1];
        if (upperAscii(text[i]) == upperAscii(needle[k])) ++k;
        if (k == needle.size()) return i + 1 - needle.size();
    }
    return npos;
}

// Case-insensitive (ASCII) search; an empty needle is never found.
size_t findNoCase(string_view text, string_view needle, size_t from = 0) {
    if (needle.empty() || from > text.size() || text.size() - from < needle.size()) return npos;
    if (needle.size() > 16) return findLong(text, needle, from);
    const unsigned char first = upperAscii(needle[0]);
    const size_t last = text.size() - needle.size();
    for (size_t i = from; i <= last; ++i)
        if (upperAscii(text[i]) == first && equalAt(text, i, needle)) return i;
    return npos;
}

bool containsNoCase(string_view text, string_view needle) { return findNoCase(text, needle) != npos; }

size_t countNoCase(string_view text, string_view needle) {
    size_t n = 0;
    for (size_t p = findNoCase(text, needle); p != npos; p = findNoCase(text, needle, p + needle.size())) ++n;
    return n;
}

string_view trimView(string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

string trim(string_view s) { return string(trimView(s)); }

// Text from pos to end, or empty when pos lies past the end.
string_view tail(string_view s, size_t pos) { return pos >= s.size() ? string_view() : s.substr(pos); }

// Every occurrence (left to right, without overlap), replaced by the fixed text.
bool replaceAllNoCase(string& s, string_view from, string_view to) {
    size_t p = findNoCase(s, from);
    if (p == npos) return false;
    string out;
    out.reserve(s.size());
    size_t done = 0;
    while (p != npos) {
        out.append(s, done, p - done);
        out.append(to);
        done = p + from.size();
        p = findNoCase(s, from, done);
    }
    out.append(s, done, npos);
    s.swap(out);
    return true;
}

bool replaceFirstNoCase(string& s, string_view from, string_view to) {
    const size_t p = findNoCase(s, from);
    if (p == npos) return false;
    s.replace(p, from.size(), to);
    return true;
}

// Position of the ')' that closes the '(' at open, or npos when it is never closed.
size_t matchingClose(string_view s, size_t open) {
    size_t depth = 0;
    for (size_t i = open; i < s.size(); ++i) {
        if (s[i] == '(') {
            ++depth;
        } else if (s[i] == ')') {
            if (--depth == 0) return i;
        }
    }
    return npos;
}

// Characters of the text as UTF-16 counts them (the rules were written against UTF-16).
size_t utf16Length(string_view s) {
    size_t n = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80) ++n;
        if (c >= 0xF0) ++n;  // four-byte sequence: a surrogate pair
    }
    return n;
}

// ---------------------------------------------------------------------------------------
// Pass 1: "SUM (" and the like lose the blank before the parenthesis.

void joinAggregateParenthesis(string& s) {
    static constexpr std::array<string_view, 10> kPatterns = {" SUM ", ",SUM ", " COUNT ", ",COUNT ", " MIN ",
                                                              ",MIN ", " MAX ", ",MAX ", " AVG ", ",AVG "};
    // Every round removes at least one blank, so this ends.
    bool changed = true;
    while (changed) {
        changed = false;
        for (string_view p : kPatterns) changed |= replaceAllNoCase(s, p, p.substr(0, p.size() - 1));
    }
}

// ---------------------------------------------------------------------------------------
// Pass 2: join conditions written without parentheses get them.

void parenthesiseJoinConditions(string& s) {
    string done;
    for (size_t on = findNoCase(s, " ON "); on != npos; on = findNoCase(s, " ON ")) {
        done += trimView(string_view(s).substr(0, on + 3));
        string rest = trim(string_view(s).substr(on + 3));
        if (!rest.empty() && rest[0] == '(') {
            s.swap(rest);
            continue;
        }
        rest.insert(0, " (");
        size_t end = rest.find(',');
        for (string_view word : {"LEFT", "RIGHT", "INNER", "FULL", "WHERE"})
            end = std::min(end, findNoCase(rest, word));
        if (end != npos) {
            done += ' ';
            done += trimView(string_view(rest).substr(0, end));
            done += ") ";
            s = trim(string_view(rest).substr(end));
        } else {
            s = rest + ") ";
        }
    }
    s.insert(0, done);
}

// ---------------------------------------------------------------------------------------
// Pass 3: an aggregate over a scalar sub-select becomes an aggregate over a column of a
// derived table joined to the outer table.

struct Aggregate {
    string_view word;
    string_view marker;
};
constexpr std::array<Aggregate, 5> kAggregates = {{{"MAX", "SUBSTITUIMA"},
                                                    {"SUM", "SUBSTITUISU"},
                                                    {"AVG", "SUBSTITUIAV"},
                                                    {"MIN", "SUBSTITUIMI"},
                                                    {"COUNT", "SUBSTITUICO"}}};
constexpr string_view kPlaceholder = " PONTO_DE_SUBSTITUICAO ";

bool isCallAfter(string_view w, size_t after) {
    while (after < w.size() && isSpace(w[after])) ++after;
    return after < w.size() && w[after] == '(';
}

// Position of the SELECT of a sub-select that the call ending at `after` holds, or npos.
size_t subSelectAfter(string_view w, size_t after) {
    const size_t select = findNoCase(w, "SELECT", after);
    if (select == npos) return npos;
    const size_t close = w.find(')', after);
    if (close != npos && select < close) return select;
    long depth = 0;
    for (size_t i = after; i < select; ++i) {
        if (w[i] == '(') ++depth;
        if (w[i] == ')') --depth;
    }
    if (depth > 1 && findNoCase(w.substr(0, select), "FROM", after) == npos) return select;
    return npos;
}

bool holdsAggregate(string_view expression) {
    // The select expression is trimmed, so an aggregate at its very start counts as well.
    const string e = string(" ").append(expression);
    for (string_view p : {" MAX", " MIN", " SUM", " AVG", " COUNT", "(MAX", "(MIN", "(SUM", "(AVG", "(COUNT"})
        if (containsNoCase(e, p)) return true;
    for (const Aggregate& a : kAggregates)
        if (containsNoCase(e, string(" ").append(a.marker)) || containsNoCase(e, string("(").append(a.marker))) return true;
    return false;
}

bool isWordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// The operand names a column of the outer table: "O." not glued to a longer alias.
bool mentionsAlias(string_view operand, string_view alias) {
    const string qualified = string(alias) + ".";
    for (size_t p = findNoCase(operand, qualified); p != npos; p = findNoCase(operand, qualified, p + 1))
        if (p == 0 || !isWordChar(operand[p - 1])) return true;
    return false;
}

// Table aliases of a FROM list; joined tables lose their join condition first.
std::vector<string> readAliases(string_view list) {
    std::vector<string> aliases;
    string rest(list);
    while (aliases.size() < 15) {
        rest = trim(rest);
        if (rest.empty()) break;
        size_t wordEnd = 0;
        while (wordEnd < rest.size() && !isSpace(rest[wordEnd])) ++wordEnd;
        const string_view first = string_view(rest).substr(0, wordEnd);
        if (equalsNoCase(first, "LEFT") || equalsNoCase(first, "RIGHT") || equalsNoCase(first, "INNER") ||
            equalsNoCase(first, "FULL")) {
            const size_t join = findNoCase(rest, "JOIN ");
            if (join != npos) {
                rest.erase(0, join + 5);
                replaceFirstNoCase(rest, " ON ", " ");
                replaceFirstNoCase(rest, " ON(", "(");
                const size_t open = rest.find('(');
                if (open != npos) {
                    const size_t close = matchingClose(rest, open);
                    rest.erase(open, close == npos ? npos : close - open + 1);
                }
                rest = trim(rest);
            }
        }
        size_t tableEnd = 0;
        while (tableEnd < rest.size() && !isSpace(rest[tableEnd]) && rest[tableEnd] != ',') ++tableEnd;
        size_t aliasBegin = tableEnd;
        while (aliasBegin < rest.size() && isSpace(rest[aliasBegin])) ++aliasBegin;
        size_t aliasEnd = aliasBegin;
        while (aliasEnd < rest.size() && !isSpace(rest[aliasEnd]) && rest[aliasEnd] != ',') ++aliasEnd;
        if (aliasEnd > aliasBegin) aliases.push_back(rest.substr(aliasBegin, aliasEnd - aliasBegin));
        rest.erase(0, aliasEnd);
        rest = trim(rest);
        if (!rest.empty() && rest[0] == ',') rest.erase(0, 1);
    }
    return aliases;
}

bool inAliases(const std::vector<string>& aliases, string_view name) {
    return std::any_of(aliases.begin(), aliases.end(), [&](const string& a) { return equalsNoCase(a, name); });
}

// First qualifier, read from the pairs "x = y" of the conditions, that is not an alias of
// the sub-select: the outer table the sub-select is correlated with.
string outerAlias(string_view where, const std::vector<string>& aliases) {
    string t(where);
    replaceAllNoCase(t, " AND ", " ");
    const auto isStop = [](char c) { return isSpace(c) || c == '='; };
    for (size_t eq = t.find('='); eq != npos; eq = t.find('=', eq + 1)) {
        size_t leftEnd = eq;
        while (leftEnd > 0 && isSpace(t[leftEnd - 1])) --leftEnd;
        size_t leftBegin = leftEnd;
        while (leftBegin > 0 && !isStop(t[leftBegin - 1])) --leftBegin;
        size_t rightBegin = eq + 1;
        while (rightBegin < t.size() && isSpace(t[rightBegin])) ++rightBegin;
        size_t rightEnd = rightBegin;
        while (rightEnd < t.size() && !isStop(t[rightEnd])) ++rightEnd;
        for (string_view operand : {string_view(t).substr(leftBegin, leftEnd - leftBegin),
                                    string_view(t).substr(rightBegin, rightEnd - rightBegin)}) {
            const size_t dot = operand.find('.');
            if (dot != npos && !inAliases(aliases, operand.substr(0, dot))) return string(operand.substr(0, dot));
        }
    }
    return {};
}

// Start of "GROUP BY" at or after from, or npos.
size_t findGroupBy(string_view q, size_t from) {
    for (size_t g = findNoCase(q, "GROUP", from); g != npos; g = findNoCase(q, "GROUP", g + 1)) {
        size_t b = g + 5;
        if (b >= q.size() || !isSpace(q[b])) continue;
        while (b < q.size() && isSpace(q[b])) ++b;
        if (equalAt(q, b, "BY")) return g;
    }
    return npos;
}

// A WHERE or AND left dangling (last word, or right before GROUP BY) is dropped.
void dropDanglingConnectives(string& q) {
    const auto isConnective = [](string_view w) { return equalsNoCase(w, "AND") || equalsNoCase(w, "WHERE"); };
    q = trim(q);
    for (;;) {
        size_t lastBegin = q.size();
        while (lastBegin > 0 && !isSpace(q[lastBegin - 1])) --lastBegin;
        if (isConnective(string_view(q).substr(lastBegin))) {
            q = trim(string_view(q).substr(0, lastBegin));
            continue;
        }
        bool dropped = false;
        for (size_t g = findGroupBy(q, 0); g != npos && !dropped; g = findGroupBy(q, g + 1)) {
            size_t wordEnd = g;
            while (wordEnd > 0 && isSpace(q[wordEnd - 1])) --wordEnd;
            if (wordEnd == g) continue;
            size_t wordBegin = wordEnd;
            while (wordBegin > 0 && !isSpace(q[wordBegin - 1])) --wordBegin;
            if (isConnective(string_view(q).substr(wordBegin, wordEnd - wordBegin))) {
                q.erase(wordBegin, g - wordBegin);
                dropped = true;
            }
        }
        if (!dropped) return;
    }
}

// Rewrites the call of aggregate k (its first occurrence in w, which holds a sub-select).
void rewriteAggregateSubSelect(string& w, const Aggregate& aggregate, int n) {
    const string table = "T" + std::to_string(n);
    const size_t call = findNoCase(w, aggregate.word);
    const size_t select = findNoCase(w, "SELECT", call + aggregate.word.size());

    // Sub-select Q: up to the ')' that closes the parenthesis it stands in.
    size_t end = w.size();
    for (size_t i = select, depth = 0; i < w.size(); ++i) {
        if (w[i] == '(') ++depth;
        if (w[i] == ')') {
            if (depth == 0) {
                end = i;
                break;
            }
            --depth;
        }
    }
    string q = w.substr(select, end - select);
    w.replace(select, q.size(), kPlaceholder);

    // Select expression E, named VALOR.
    size_t exprBegin = 6;
    while (exprBegin < q.size() && isSpace(q[exprBegin])) ++exprBegin;
    const string_view afterSelect = trimView(tail(q, 6));
    string expression(afterSelect.substr(0, std::min(afterSelect.size(), findNoCase(afterSelect, " FROM"))));
    if (const size_t open = expression.find('('); open != npos) {
        if (const size_t close = matchingClose(expression, open); close != npos) expression.resize(close + 1);
    }
    if (!expression.empty()) q.insert(exprBegin + expression.size(), " VALOR ");
    const bool aggregated = holdsAggregate(expression);

    // Aliases of the FROM list and the WHERE text (up to a GROUP BY of the sub-select).
    const size_t from = findNoCase(q, " FROM ");
    const size_t where = findNoCase(q, " WHERE ", from == npos ? 0 : from + 5);
    std::vector<string> aliases;
    if (from != npos) {
        const size_t listEnd = where == npos ? q.size() : where;
        if (listEnd > from + 6) aliases = readAliases(trimView(string_view(q).substr(from + 6, listEnd - from - 6)));
    }
    const size_t whereBegin = where == npos ? q.size() : where + 7;
    const size_t whereEnd = std::max(whereBegin, std::min(q.size(), findGroupBy(q, whereBegin)));
    const string whereText = q.substr(whereBegin, whereEnd - whereBegin);
    const string outer = outerAlias(whereText, aliases);

    // Conditions on the outer table leave the sub-select and become the join condition.
    std::vector<std::pair<size_t, size_t>> conditions;  // offset and length in whereText
    for (size_t begin = 0;;) {
        const size_t sep = findNoCase(whereText, "AND ", begin);
        if (sep == npos) {
            conditions.emplace_back(begin, whereText.size() - begin);
            break;
        }
        conditions.emplace_back(begin, sep - begin);
        begin = sep + 4;
    }
    string joinConditions;
    size_t whereAt = whereBegin;  // start of the WHERE text in the current q
    for (size_t i = 0; i < conditions.size(); ++i) {
        const string_view condition = string_view(whereText).substr(conditions[i].first, conditions[i].second);
        const bool last = i + 1 == conditions.size();
        if (containsNoCase(condition, "SELECT")) continue;
        if (!containsNoCase(condition, " " + outer + ".") && !containsNoCase(condition, "=" + outer + ".")) continue;
        const string cond = trim(condition);
        const size_t eq = cond.find('=');
        if (eq == npos) continue;

        if (const size_t at = findNoCase(q, condition, whereAt); at != npos) q.replace(at, condition.size(), " ");

        const string_view left = trimView(string_view(cond).substr(0, eq));
        const string_view right = trimView(string_view(cond).substr(eq + 1));
        const bool innerOnLeft = !mentionsAlias(left, outer);
        const string inner(innerOnLeft ? left : right);
        const size_t innerAt = innerOnLeft ? 0 : cond.size() - right.size();
        const size_t dot = inner.find('.');
        const string renamed = dot != npos ? table + inner.substr(dot) : table + "." + inner;
        if (!joinConditions.empty()) joinConditions += " and ";
        joinConditions += cond.substr(0, innerAt) + renamed + cond.substr(innerAt + inner.size());

        const size_t before = q.size();
        const size_t distinct = findNoCase(q, "DISTINCT");
        if (distinct != npos && utf16Length(string_view(q).substr(0, distinct)) < 11)
            q = "select distinct " + inner + "," + q.substr(distinct + 8);
        else
            q = "select " + inner + (last ? ", " : ",") + q.substr(6);
        whereAt += q.size() - before;

        if (aggregated) {
            if (containsNoCase(q, "GROUP") && containsNoCase(q, "BY"))
                q += ", " + inner;
            else
                q = trim(q) + " Group by " + inner;
        }
    }
    dropDanglingConnectives(q);

    const string derived =
        " left outer join (" + q + ") " + table + " on (" + joinConditions + ")";
    const string tableValue = table + ".VALOR";
    w.replace(select, kPlaceholder.size(), tableValue);

    // The derived table follows the outer table (after its join condition, when it has one).
    const string spaced = " " + outer + " ";
    const size_t outerAt = findNoCase(w, spaced, select);
    bool joined = false;
    if (outerAt != npos) {
        const string_view after = trimView(tail(w, outerAt + spaced.size()));
        joined = startsWithNoCase(after, "ON");
    }
    if (joined) {
        size_t insertAt = w.size();
        if (const size_t open = w.find('(', outerAt + spaced.size()); open != npos) {
            if (const size_t close = matchingClose(w, open); close != npos) insertAt = close + 1;
        }
        w.insert(insertAt, derived);
    } else {
        if (outerAt != npos) w.insert(outerAt + spaced.size(), derived);
        if (const size_t at = findNoCase(w, " " + outer + "\r", select); at != npos)
            w.insert(at + 1 + outer.size(), derived);
        if (const size_t at = findNoCase(w, " " + outer + ",", select); at != npos)
            w.insert(at + 1 + outer.size(), derived);
    }

    w.replace(call, aggregate.word.size(), aggregate.marker);
}

// Marks the occurrence at p and keeps every search start valid: nothing before a start may
// be an unmarked occurrence (markers neither hold nor form a keyword).
void markAggregate(string& w, size_t p, size_t k, std::array<size_t, 5>& searchFrom) {
    const Aggregate& a = kAggregates[k];
    w.replace(p, a.word.size(), a.marker);
    const size_t grown = a.marker.size() - a.word.size();
    for (size_t& f : searchFrom) {
        if (f > p) f = f >= p + a.word.size() ? f + grown : p;
    }
    searchFrom[k] = p;
}

void rewriteAggregatesOverSubSelects(string& s) {
    // Guards for odd input: a call can be chosen again and again, and each rewrite can grow
    // the text. A genuine rewrite consumes one aggregate and one sub-select, and grows the
    // text by little, so neither bound touches a real statement.
    size_t keywords = 0;
    for (const Aggregate& a : kAggregates) keywords += countNoCase(s, a.word);
    size_t budget = std::min(keywords, countNoCase(s, "SELECT"));
    const size_t sizeLimit = 4 * s.size() + 4096;

    int n = 0;
    for (bool rewrote = true; rewrote;) {
        rewrote = false;
        string w = s;
        std::array<size_t, 5> searchFrom{};
        for (;;) {
            int chosen = -1;
            for (size_t k = 0; k < kAggregates.size(); ++k) {
                const size_t p = findNoCase(w, kAggregates[k].word, searchFrom[k]);
                if (p == npos) {
                    searchFrom[k] = w.size();
                    continue;
                }
                searchFrom[k] = p;
                const size_t after = p + kAggregates[k].word.size();
                if (!isCallAfter(w, after)) continue;
                if (budget > 0 && w.size() <= sizeLimit && subSelectAfter(w, after) != npos)
                    chosen = static_cast<int>(k);
                else
                    markAggregate(w, p, k, searchFrom);
            }
            if (chosen >= 0) {
                --budget;
                rewrote = true;
                rewriteAggregateSubSelect(w, kAggregates[chosen], ++n);
                searchFrom = {};
                continue;
            }
            bool pending = false;
            for (size_t k = 0; k < kAggregates.size() && !pending; ++k) {
                const size_t p = findNoCase(w, kAggregates[k].word, searchFrom[k]);
                pending = p != npos && isCallAfter(w, p + kAggregates[k].word.size());
            }
            if (!pending) break;
        }
        for (const Aggregate& a : kAggregates) replaceAllNoCase(w, a.marker, a.word);
        s.swap(w);
    }
}

// ---------------------------------------------------------------------------------------
// Pass 5: "||" concatenation; operands that are not texts yet are cast to varchar.

constexpr string_view kAsVarchar = " as varchar(1000))";

// Every "( " becomes "(" until none is left.
string joinOpenParenthesis(string_view s) {
    string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        out += s[i];
        if (s[i] == '(')
            while (i + 1 < s.size() && s[i + 1] == ' ') ++i;
    }
    return out;
}

bool endsWithBars(const string& a) { return a.size() >= 2 && a.compare(a.size() - 2, 2, "||") == 0; }

// The first word of a right operand, cast; a ')' or ',' that ends it stays outside.
void emitCastWord(string& a, string_view word) {
    string_view suffix;
    if (!word.empty() && word.back() == ',') {
        suffix = ",";
        word.remove_suffix(1);
    }
    const bool paren = !word.empty() && word.back() == ')';
    if (paren) word.remove_suffix(1);
    a += " cast(";
    a += word;
    a += kAsVarchar;
    if (paren) a += ')';
    a += suffix;
    a += ' ';
}

void emitLastWord(string& a, string_view w) {
    const string spaced = string(" ").append(w);
    if (containsNoCase(w, "CAST") || containsNoCase(spaced, " CHAR") || containsNoCase(spaced, " VARCHAR")) {
        a += w;
    } else if (const size_t open = w.find('('); open == npos) {
        if (std::count(w.begin(), w.end(), '\'') == 1) {
            a += w;
        } else {
            a += "cast(";
            a += w;
            a += kAsVarchar;
        }
    } else {
        a += w.substr(0, open + 1);
        a += "cast(";
        a += w.substr(open + 1);
        a += kAsVarchar;
    }
    a += "||";
}

// Emits L, the text before a "||", word by word; its last word is the left operand.
void emitLeftOperand(string& a, string_view l) {
    if (!l.empty() && l.back() == ')' && l.find(',') == npos && !containsNoCase(l, "UNION")) {
        if (const size_t blank = l.find(' '); blank != npos) {
            const string_view after = l.substr(blank);
            const auto closes = std::count(after.begin(), after.end(), ')');
            const auto opens = std::count(after.begin(), after.end(), '(');
            if (closes > 1 && closes > opens) {
                long depth = 0;
                size_t i = l.size();
                bool reachedStart = true;
                while (i > 0) {
                    --i;
                    if (l[i] == ')') ++depth;
                    if (l[i] == '(') --depth;
                    if (depth == 0) {
                        reachedStart = i == 0;
                        break;
                    }
                }
                if (reachedStart) {
                    emitLastWord(a, l);
                    return;
                }
            }
        }
    }
    const auto keepsWord = [](string_view word) {
        return containsNoCase(word, "CAST") || containsNoCase(word, "CASE") || word.find('\'') != npos;
    };
    while (l.find(' ') != npos) {
        if (startsWithNoCase(l, "COALESCE")) {
            const size_t open = l.find('(');
            const size_t close = open == npos ? npos : matchingClose(l, open);
            if (close != npos) {
                if (close + 1 == l.size()) break;  // the group is the last operand
                a += l.substr(0, close + 1);
                l.remove_prefix(close + 1);
                continue;
            }
            const size_t blank = l.find(' ');
            const string_view word = l.substr(0, blank);
            const bool oneQuote = std::count(l.begin(), l.end(), '\'') == 1;
            if (endsWithBars(a) && !containsNoCase(word, "CAST") && !containsNoCase(word, "CASE") && !oneQuote)
                emitCastWord(a, word);
            else
                (a += word) += ' ';
            l.remove_prefix(blank + 1);
            continue;
        }
        const size_t blank = l.find(' ');
        const string_view word = l.substr(0, blank);
        if (endsWithBars(a) && !keepsWord(word))
            emitCastWord(a, word);
        else
            (a += word) += ' ';
        l.remove_prefix(blank + 1);
    }
    emitLastWord(a, l);
}

// End of the quoted literal at the start of s ('' inside is a quote), or the end of s.
size_t literalEnd(string_view s) {
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i] != '\'') continue;
        if (i + 1 < s.size() && s[i + 1] == '\'') {
            ++i;
            continue;
        }
        return i + 1;
    }
    return s.size();
}

void castConcatenations(string& s) {
    if (s.find("||") == npos) return;
    string a;
    for (size_t bars = s.find("||"); bars != npos; bars = s.find("||")) {
        const string l = joinOpenParenthesis(trimView(string_view(s).substr(0, bars)));
        s = trim(string_view(s).substr(bars + 2));
        emitLeftOperand(a, l);
    }
    // The right operand of the last "||".
    if ((!s.empty() && s[0] == '(') || startsWithNoCase(s, "COALESCE")) {
        const size_t open = s.find('(');
        const size_t close = open == npos ? npos : matchingClose(s, open);
        const size_t end = close == npos ? s.size() : close + 1;
        a += "cast (";
        a += string_view(s).substr(0, end);
        a += " as varchar(1000)) ";
        s = trim(tail(s, end));
    } else {
        // Without a comma there is no text before one: a CAST further on (in the WHERE
        // clause, say) must not stop this operand from being cast.
        const size_t comma = s.find(',');
        const string_view beforeComma = comma == npos ? string_view() : string_view(s).substr(0, comma);
        const size_t blank = s.find(' ');
        const size_t close = s.find(')');
        if (containsNoCase(beforeComma, "CAST")) {
            a += beforeComma;
            s.erase(0, beforeComma.size());
        } else if (close != npos && close < blank) {
            a += "cast(";
            a += string_view(s).substr(0, close);
            a += kAsVarchar;
            s.erase(0, close);
        } else if (!s.empty() && s[0] == '\'') {
            const size_t end = literalEnd(s);
            a += "cast(";
            a += string_view(s).substr(0, end);
            a += kAsVarchar;
            s.erase(0, end);
        } else {
            // The word also ends at a comma: the next select column is no part of it.
            const size_t end = std::min(blank, comma);
            a += "cast(";
            a += string_view(s).substr(0, end);
            a += kAsVarchar;
            s = (end != npos && end == comma) ? s.substr(end) : trim(tail(s, end));
        }
    }
    s.insert(0, a);
}

// ---------------------------------------------------------------------------------------
// Pass 6: names and functions SQL Server spells differently.

void replaceFixedNames(string& s) {
    static constexpr std::array<std::pair<string_view, string_view>, 15> kNames = {{
        {" DATE ", " DATETIME "},
        {" DATE)", " DATETIME)"},
        {"CURRENT_DATE", "CURRENT_TIMESTAMP"},
        {" NUMBER ", " NUMERIC "},
        {" NUMBER)", " NUMERIC)"},
        {" NUMBER(", " NUMERIC("},
        {" SUBSTR(", " SUBSTRING( "},
        {" SUBSTR ", " SUBSTRING  "},
        {"(SUBSTR(", "(SUBSTRING("},
        {"(SUBSTR ", "(SUBSTRING "},
        {"||SUBSTR ", "||SUBSTRING "},
        {"||SUBSTR(", "||SUBSTRING("},
        {"+SUBSTR ", "+SUBSTRING "},
        {"+SUBSTR(", "+SUBSTRING("},
        {"||", "+"},
    }};
    for (const auto& [from, to] : kNames) replaceAllNoCase(s, from, to);
}

// ---------------------------------------------------------------------------------------
// Quoted texts are data: set aside while the statement is rewritten, so that words, bars,
// line feeds or keywords in them are neither translated nor steer the rewriting.

constexpr string_view kMarkOpen = "KVTXT";
constexpr char kMarkClose = 'Q';

string setTextsAside(string_view s, std::vector<string>& texts) {
    string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (s[i] != '\'') {
            out += s[i++];
            continue;
        }
        const size_t end = i + literalEnd(s.substr(i));
        const bool closed = end - i >= 2 && s[end - 1] == '\'';
        texts.emplace_back(s.substr(i + 1, end - i - (closed ? 2 : 1)));
        out += '\'';
        out += kMarkOpen;
        out += std::to_string(texts.size() - 1);
        out += kMarkClose;
        if (closed) out += '\'';
        i = end;
    }
    return out;
}

string putTextsBack(string_view s, const std::vector<string>& texts) {
    string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '\'' && s.compare(i + 1, kMarkOpen.size(), kMarkOpen) == 0) {
            size_t j = i + 1 + kMarkOpen.size();
            size_t index = 0;
            const size_t digits = j;
            while (j < s.size() && s[j] >= '0' && s[j] <= '9') index = index * 10 + static_cast<size_t>(s[j++] - '0');
            if (j > digits && j < s.size() && s[j] == kMarkClose && index < texts.size()) {
                out += '\'';
                out += texts[index];
                i = j + 1;
                continue;
            }
        }
        out += s[i++];
    }
    return out;
}

}  // namespace

std::string ConverteSQLParaBanco(std::string_view pSQL, std::string_view pBanco) {
    if (!equalsNoCase(pBanco, "SQLSERVER")) return std::string(pSQL);
    std::vector<string> texts;
    std::string s = setTextsAside(pSQL, texts);
    joinAggregateParenthesis(s);
    parenthesiseJoinConditions(s);
    rewriteAggregatesOverSubSelects(s);
    std::replace(s.begin(), s.end(), '\n', ' ');
    castConcatenations(s);
    replaceFixedNames(s);
    return putTextsBack(trim(s), texts);
}

}  // namespace korvane
