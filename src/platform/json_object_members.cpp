#include "platform/json_object_members.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <istream>
#include <optional>
#include <streambuf>

namespace qox::platform {
namespace {

using json = nlohmann::json;

// The text as a stream whose read position tells where the parser is: the events below carry
// no offsets of their own.
class TextBuffer : public std::streambuf {
  public:
    explicit TextBuffer(std::string_view text) {
        char* start = const_cast<char*>(text.data());  // only ever read
        setg(start, start, start + text.size());
    }
    std::size_t position() const { return static_cast<std::size_t>(gptr() - eback()); }
};

bool isJsonSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Records each top-level member as soon as its value is whole. At each event the parser has read
// exactly up to the end of the token it reports, except after a number, which it knows to have
// ended only by reading one character more.
class MemberRecorder : public json::json_sax_t {
  public:
    MemberRecorder(std::string_view text, const TextBuffer& buffer, ObjectMembers& members)
        : text_(text), buffer_(buffer), members_(members) {}

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return number(); }
    bool number_unsigned(number_unsigned_t) override { return number(); }
    bool number_float(number_float_t, const string_t&) override { return number(); }
    bool string(string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }

    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        if (depth_ == 1) {
            key_ = name;
            // The value starts after the colon; the parser has checked what lies between.
            std::size_t at = buffer_.position();
            while (at < text_.size() && (isJsonSpace(text_[at]) || text_[at] == ':')) ++at;
            valueStart_ = at;
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const json::exception&) override {
        return false;  // what was whole before the error is recorded already
    }

  private:
    bool open(bool object) {
        if (depth_ == 0) {
            if (!object) return false;  // not an object: no members to keep
            members_.isObject = true;
        }
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        if (depth_ == 1) keep(buffer_.position());
        return true;
    }
    bool scalar() {
        if (depth_ == 0) return false;  // a lone value where the object should be
        if (depth_ == 1) keep(buffer_.position());
        return true;
    }
    bool number() {
        if (depth_ == 0) return false;
        if (depth_ == 1) {
            // A number ends in a digit; what the parser read past it is not part of it.
            std::size_t end = buffer_.position();
            while (end > valueStart_ && !isDigit(text_[end - 1])) --end;
            // Digits that run to the end of the text may be a longer number cut short.
            if (end < text_.size()) keep(end);
        }
        return true;
    }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    void keep(std::size_t end) {
        members_.values[key_] = text_.substr(valueStart_, end - valueStart_);
    }

    std::string_view text_;
    const TextBuffer& buffer_;
    ObjectMembers& members_;
    int depth_ = 0;
    std::string key_;
    std::size_t valueStart_ = 0;
};

}  // namespace

ObjectMembers objectMembers(std::string_view text) {
    ObjectMembers members;
    TextBuffer buffer(text);
    std::istream stream(&buffer);
    MemberRecorder recorder(text, buffer, members);
    members.complete = json::sax_parse(stream, &recorder) && members.isObject;
    return members;
}

}  // namespace qox::platform
