/*
 * Turns a JSON text into a tree of TJsonValue by recursive descent and looks members up in it.
 * ParseJson hands the text to a parser that walks it once with a single byte position; Parse calls
 * itself for each nested value, and String, Hex4 and Append decode texts into UTF-8. A syntax
 * error goes through Fail, which throws with the position reached, so no partial tree gets out.
 * Lookups answer with an undefined value rather than throw, which leaves the caller to decide
 * whether a missing member matters.
 */
#include "platform/components/Json.h"

#include <clocale>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace porumeka {

bool TJsonValue::Contains(const std::string& key) const
{
    return !Value(key).IsUndefined();
}

const TJsonValue& TJsonValue::Value(const std::string& key) const
{
    // Static because the function returns a reference: the value for a missing key must outlive
    // the call. A value that isn't an object has no members, so it ends here too, and lookups can
    // be chained without checking each step.
    static const TJsonValue undefined;
    for (const auto& member : members)
        if (member.first == key)
            return member.second;
    return undefined;
}

namespace {

// at_ is the next unread byte and stays within 0 to s_.size(). The text is held by reference, so
// it must outlive the parser.
class TJsonParser {
public:
    explicit TJsonParser(const std::string& text) : s_(text) {}

    TJsonValue Document()
    {
        TJsonValue v = Parse(0);
        Skip();
        // Parse stops right after the value it read, so anything but white space left here, such
        // as the x in "{} x", is an error.
        if (at_ != s_.size())
            Fail("文書の後に余分な文字があります");
        return v;
    }

private:
    // Being noreturn lets Parse and String end on a failure without returning a value. The offset
    // is where reading had got to, which can lie just past the faulty byte.
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw std::runtime_error(what + " (" + std::to_string(at_) + " バイト目)");
    }

    void Skip()
    {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
            ++at_;
    }

    bool Take(std::string_view word)
    {
        // compare cuts its range at the end of the text, so a word that runs past the end simply
        // doesn't match. Nothing is consumed then, and the caller can try another word. White
        // space isn't skipped here; callers do that first.
        if (s_.compare(at_, word.size(), word) != 0)
            return false;
        at_ += word.size();
        return true;
    }

    TJsonValue Parse(int depth)
    {
        // Bounds the recursion, and with it the stack a document can use. The top value has depth
        // 0, so 65 nested arrays pass and a value inside the innermost one, at depth 65, fails.
        if (depth > 64)
            Fail("入れ子が深すぎます");
        Skip();
        if (at_ >= s_.size())
            Fail("値がありません");
        TJsonValue v;
        const char c = s_[at_];
        if (c == '{') {
            v.kind = TJsonValue::Kind::Object;
            ++at_;
            Skip();
            if (Take("}"))
                return v;
            for (;;) {
                Skip();
                if (at_ >= s_.size() || s_[at_] != '"')
                    Fail("キーがありません");
                std::string key = String();
                Skip();
                if (!Take(":"))
                    Fail("':' がありません");
                TJsonValue member = Parse(depth + 1);
                v.members.emplace_back(std::move(key), std::move(member));
                Skip();
                // After a comma the loop insists on another key, so a trailing comma as in
                // {"a":1,} fails at the brace. The array loop below gets the same effect from
                // Parse, which finds no value at the bracket.
                if (Take(","))
                    continue;
                if (Take("}"))
                    return v;
                Fail("',' か '}' がありません");
            }
        }
        if (c == '[') {
            v.kind = TJsonValue::Kind::Array;
            ++at_;
            Skip();
            if (Take("]"))
                return v;
            for (;;) {
                v.items.push_back(Parse(depth + 1));
                Skip();
                if (Take(","))
                    continue;
                if (Take("]"))
                    return v;
                Fail("',' か ']' がありません");
            }
        }
        if (c == '"') {
            v.kind = TJsonValue::Kind::String;
            v.text = String();
            return v;
        }
        if (Take("true") || Take("false")) {
            v.kind = TJsonValue::Kind::Bool;
            // at_ is already past the word, so four bytes back lies the 't' of "true" or the 'a'
            // of "false".
            v.boolean = s_[at_ - 4] == 't';
            return v;
        }
        if (Take("null")) {
            v.kind = TJsonValue::Kind::Null;
            return v;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t start = at_;
            if (s_[at_] == '-')
                ++at_;
            // Gathers whatever could belong to a number without checking its order; strtod judges
            // it below. "1-2" is gathered whole, strtod stops after the 1, and the end check
            // refuses it; a lone "-" converts nothing and fails the same way.
            while (at_ < s_.size() && ((s_[at_] >= '0' && s_[at_] <= '9') || s_[at_] == '.' || s_[at_] == 'e' ||
                                       s_[at_] == 'E' || s_[at_] == '+' || s_[at_] == '-'))
                ++at_;
            // strtod takes the locale's decimal point, and a Qt program runs
            // in the user's locale: the document's '.' is turned into it.
            std::string digits = s_.substr(start, at_ - start);
            const std::string point = std::localeconv()->decimal_point;
            // The search goes on behind the inserted point. Where the locale's point is itself
            // ".", searching from the same place would find it again for ever.
            for (std::size_t dot = digits.find('.'); dot != std::string::npos;
                 dot = digits.find('.', dot + point.size()))
                digits.replace(dot, 1, point);
            char* end = nullptr;
            v.kind = TJsonValue::Kind::Number;
            v.number = std::strtod(digits.c_str(), &end);
            if (end != digits.c_str() + digits.size())
                Fail("数が不正です");
            return v;
        }
        Fail("値が不正です");
    }

    unsigned Hex4()
    {
        // Checked before any digit is read, so the loop can't run past the end of the text.
        if (at_ + 4 > s_.size())
            Fail("\\u の後に 16 進 4 桁がありません");
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = s_[at_++];
            value <<= 4;
            if (h >= '0' && h <= '9')
                value |= unsigned(h - '0');
            else if (h >= 'a' && h <= 'f')
                value |= unsigned(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                value |= unsigned(h - 'A' + 10);
            else
                Fail("\\u の後に 16 進 4 桁がありません");
        }
        return value;
    }

    // Writes a code point as one to four UTF-8 bytes: the lead byte carries the top bits and each
    // following byte six more. U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
    static void Append(std::string& out, unsigned cp)
    {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }

    // Expects at_ on the opening quote, which both callers have checked, and leaves it just after
    // the closing one.
    std::string String()
    {
        ++at_; // the opening quote
        std::string out;
        for (;;) {
            if (at_ >= s_.size())
                Fail("文字列が閉じていません");
            const char c = s_[at_++];
            if (c == '"')
                return out;
            // char may be signed; without the cast, the bytes of non-ASCII UTF-8 text would be
            // negative and be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                Fail("文字列に制御文字があります");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= s_.size())
                Fail("文字列が閉じていません");
            const char e = s_[at_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned cp = Hex4();
                if (cp >= 0xD800 && cp < 0xDC00) {
                    if (!Take("\\u"))
                        Fail("サロゲートの対がありません");
                    const unsigned low = Hex4();
                    if (low < 0xDC00 || low >= 0xE000)
                        Fail("サロゲートの対がありません");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else if (cp >= 0xDC00 && cp < 0xE000) {
                    Fail("サロゲートの対がありません");
                }
                Append(out, cp);
                break;
            }
            default:
                Fail("不正なエスケープです");
            }
        }
    }

    const std::string& s_;
    std::size_t at_ = 0;
};

} // namespace

TJsonValue ParseJson(const std::string& document)
{
    // The parser lives only for this expression, so its reference to document stays good; the
    // returned tree holds its own copies of the texts.
    return TJsonParser(document).Document();
}

} // namespace porumeka
