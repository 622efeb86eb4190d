/*
 * Walks a JSON text with simdjson's on-demand parser, which reads forwards and hands values to
 * callbacks instead of building one tree. readStream makes sure the text is padded, opens the root
 * and passes it to visitWhole, which runs the visitor and then parses whatever it left unread, so
 * that skipped values are still checked. The read flag in a Cursor is how a StreamValue reports
 * that this is already taken care of. StreamValue::members takes another path: it cuts the text
 * into one piece per member, and StreamMembers::visit parses a piece later, with the visiting
 * thread's own parser.
 */
#include "platform/core/jsonstreamreader.h"

#include <QJsonArray>
#include <QJsonObject>

#include <simdjson.h>

namespace lv::json {

namespace od = simdjson::ondemand;

// The state behind a StreamValue, owned by whoever visits the value. read turns true once a
// StreamValue method takes over consuming and checking the value; if it is still false after the
// visit, the owner parses the value itself.
struct StreamValue::Cursor {
    od::value& value;
    bool read = false;
    // One past the padding after the document's text.
    const char* paddedEnd = nullptr;
};

namespace {

void check(simdjson::error_code error)
{
    if (error != simdjson::SUCCESS)
        throw DecodingError(QStringLiteral("Invalid JSON: %1").arg(QLatin1StringView(simdjson::error_message(error))));
}

template <class T, class Result>
T get(Result&& result)
{
    T value;
    check(std::forward<Result>(result).get(value));
    return value;
}

QString text(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// simdjson refuses the escape of a lone surrogate, which the tree parser keeps
// and the writer writes for a file name's bytes that are not UTF-8: such a
// string, from its opening quote, is unescaped by the tree parser instead.
QString treeParsedString(const char* quote)
{
    // Steps over an escape as a pair, so that an escaped quote does not end the string: in "a\"b"
    // end moves from a to the backslash, then to b, and stops at the last quote. No length is
    // needed, since simdjson has already refused a text with an unclosed string.
    const char* end = quote + 1;
    while (*end != '"')
        end += *end == '\\' ? 2 : 1;
    return decode(QByteArrayView(quote, end + 1)).toString();
}

QString stringText(od::value& value)
{
    std::string_view utf8;
    const simdjson::error_code error = value.get_string().get(utf8);
    if (error == simdjson::STRING_ERROR)
        return treeParsedString(value.raw_json_token().data());
    check(error);
    return text(utf8);
}

QString keyText(od::field& field)
{
    // raw() points just past the opening quote. It is taken first because unescaped_key() consumes
    // the key.
    const char* quote = field.key().raw() - 1;
    std::string_view utf8;
    const simdjson::error_code error = field.unescaped_key().get(utf8);
    if (error == simdjson::STRING_ERROR)
        return treeParsedString(quote);
    check(error);
    return text(utf8);
}

const char* typeName(od::json_type type)
{
    switch (type) {
    case od::json_type::array:
        return "an array";
    case od::json_type::object:
        return "an object";
    case od::json_type::number:
        return "a number";
    case od::json_type::string:
        return "a string";
    case od::json_type::boolean:
        return "a boolean";
    case od::json_type::null:
        break;
    }
    return "null";
}

// Integers that fit in 64 signed bits stay exact; every other number is a
// double, as the tree parser has it.
QJsonValue number(od::value& value)
{
    od::number parsed;
    const simdjson::error_code error = value.get_number().get(parsed);
    if (error != simdjson::SUCCESS) {
        // An integer beyond 64 bits still reads as a double.
        double approximate = 0;
        // 18446744073709551616, one more than 64 unsigned bits hold, fails above and comes out
        // here as about 1.8e19. If this read fails too, the first error is reported.
        if (value.get_double().get(approximate) != simdjson::SUCCESS)
            check(error);
        return approximate;
    }
    switch (parsed.get_number_type()) {
    case od::number_type::signed_integer:
        return static_cast<qint64>(parsed.get_int64());
    case od::number_type::unsigned_integer:
        // simdjson uses this type from 9223372036854775808 up, beyond qint64, so the value may be
        // rounded.
        return static_cast<double>(parsed.get_uint64());
    case od::number_type::floating_point_number:
        break;
    }
    return parsed.get_double();
}

QJsonValue tree(od::value& value);

QJsonObject objectTree(od::value& value)
{
    QJsonObject object;
    for (auto member : get<od::object>(value.get_object())) {
        od::field field = get<od::field>(std::move(member));
        const QString key = keyText(field);
        // insert replaces an earlier value, so the last of several duplicate keys wins.
        object.insert(key, tree(field.value()));
    }
    return object;
}

QJsonArray arrayTree(od::value& value)
{
    QJsonArray array;
    for (auto element : get<od::array>(value.get_array())) {
        od::value item = get<od::value>(std::move(element));
        array.append(tree(item));
    }
    return array;
}

QJsonValue tree(od::value& value)
{
    switch (get<od::json_type>(value.type())) {
    case od::json_type::object:
        return objectTree(value);
    case od::json_type::array:
        return arrayTree(value);
    case od::json_type::number:
        return number(value);
    case od::json_type::string:
        return stringText(value);
    case od::json_type::boolean:
        return get<bool>(value.get_bool());
    case od::json_type::null:
        break;
    }
    // type() goes by the first character, so a misspelt token such as nul also gets here and has
    // to be refused.
    if (!get<bool>(value.is_null()))
        check(simdjson::INCORRECT_TYPE);
    return QJsonValue::Null;
}

// Bytes of the buffer after the text. capacity() also counts room freed at the
// front, which lies before the text. data_ptr() of a shallow copy does not detach.
size_t roomAfter(const QByteArray& text)
{
    QByteArray shared = text;
    return static_cast<size_t>(shared.data_ptr().freeSpaceAtEnd());
}

// Reads the text where it is when its buffer already has simdjson's padding
// (the record file's reads leave room for it), else from a padded copy.
simdjson::padded_string_view paddedView(const QByteArray& text, simdjson::padded_string& copy)
{
    const auto size = static_cast<size_t>(text.size());
    const size_t room = roomAfter(text);
    if (room >= simdjson::SIMDJSON_PADDING)
        return simdjson::padded_string_view(text.constData(), size, size + room);
    // copy belongs to the caller and has to outlive the returned view, which points into it.
    copy = simdjson::padded_string(text.constData(), size);
    return simdjson::padded_string_view(copy.data(), size, size + simdjson::SIMDJSON_PADDING);
}

// Visits value and then checks what the visitor left unread.
void visitWhole(od::value& value, const char* paddedEnd, const std::function<void(StreamValue& value)>& visit)
{
    StreamValue::Cursor cursor{value, false, paddedEnd};
    StreamValue visited(cursor);
    visit(visited);
    // The tree is thrown away; building it checks the value and moves the parser past it. A
    // visitor that only called isNull() on a number ends up here.
    if (!cursor.read)
        tree(value);
}

// Has to run after the value is consumed: only then can the parser stand at the end of the text,
// which simdjson reports as OUT_OF_BOUNDS. After {} 1 it stands at the 1 instead, and that is
// trailing content.
void checkFullyRead(od::document& document)
{
    const char* rest = nullptr;
    if (document.current_location().get(rest) != simdjson::OUT_OF_BOUNDS)
        check(simdjson::TRAILING_CONTENT);
}

// A container's text as its own document: the caller reads it in place.
std::string_view containerText(od::value& value, od::json_type type)
{
    // raw_json() skips to the matching bracket without checking all that lies between, so an error
    // inside may show up only when StreamMembers::visit parses the piece.
    if (type == od::json_type::object)
        return get<std::string_view>(get<od::object>(value.get_object()).raw_json());
    return get<std::string_view>(get<od::array>(value.get_array()).raw_json());
}

// simdjson does not hand out a scalar document as a value, hence the brackets. For the 4 bytes of
// true, 70 are reserved and 6 used, which leaves at least 64 as padding.
QByteArray wrappedScalar(od::value& value)
{
    const std::string_view token = value.raw_json_token();
    QByteArray wrapped;
    wrapped.reserve(qsizetype(token.size() + 2 + simdjson::SIMDJSON_PADDING));
    wrapped.append('[').append(token.data(), qsizetype(token.size())).append(']');
    return wrapped;
}

} // namespace

StreamValue::StreamValue(Cursor& cursor)
    : m_cursor(cursor)
{
}

bool StreamValue::isNull()
{
    const bool null = get<bool>(m_cursor.value.is_null());
    m_cursor.read = m_cursor.read || null;
    return null;
}

std::optional<QString> StreamValue::readString()
{
    if (get<od::json_type>(m_cursor.value.type()) != od::json_type::string)
        return std::nullopt;
    m_cursor.read = true;
    return stringText(m_cursor.value);
}

QJsonValue StreamValue::toJsonValue()
{
    m_cursor.read = true;
    return tree(m_cursor.value);
}

void StreamValue::forEachMember(const std::function<void(QByteArrayView key, StreamValue& value)>& visit)
{
    // Set up front because the loop below checks each member, leaving nothing for the owner to
    // parse.
    m_cursor.read = true;
    const od::json_type type = get<od::json_type>(m_cursor.value.type());
    if (type != od::json_type::object)
        throw DecodingError(QStringLiteral("Expected an object, found %1").arg(QLatin1StringView(typeName(type))));
    for (auto member : get<od::object>(m_cursor.value.get_object())) {
        od::field field = get<od::field>(std::move(member));
        const auto key = get<std::string_view>(field.unescaped_key());
        // Refers to the value inside field, which lasts for this turn of the loop, so the visitor
        // must not keep memberValue.
        Cursor cursor{field.value(), false, m_cursor.paddedEnd};
        StreamValue memberValue(cursor);
        visit(QByteArrayView(key.data(), static_cast<qsizetype>(key.size())), memberValue);
        if (!cursor.read)
            tree(cursor.value);
    }
}

StreamMembers StreamValue::members()
{
    m_cursor.read = true;
    const od::json_type type = get<od::json_type>(m_cursor.value.type());
    if (type != od::json_type::object)
        throw DecodingError(QStringLiteral("Expected an object, found %1").arg(QLatin1StringView(typeName(type))));
    StreamMembers members;
    members.m_paddedEnd = m_cursor.paddedEnd;
    // An error while listing is stored, not thrown, so that the members before it stay usable.
    // Visiting those first and then calling throwListingError() gives the errors in document
    // order.
    try {
        for (auto member : get<od::object>(m_cursor.value.get_object())) {
            od::field field = get<od::field>(std::move(member));
            StreamMembers::Member listed{get<std::string_view>(field.unescaped_key()), {}, {}};
            od::value value = field.value();
            const od::json_type memberType = get<od::json_type>(value.type());
            if (memberType == od::json_type::object || memberType == od::json_type::array)
                listed.text = containerText(value, memberType);
            else
                listed.wrappedScalar = wrappedScalar(value);
            members.m_members.push_back(std::move(listed));
        }
    } catch (const DecodingError&) {
        members.m_listingError = std::current_exception();
    }
    return members;
}

QByteArrayView StreamMembers::key(qsizetype index) const
{
    const std::string_view key = m_members[size_t(index)].key;
    return QByteArrayView(key.data(), qsizetype(key.size()));
}

void StreamMembers::visit(qsizetype index, const std::function<void(StreamValue& value)>& visit) const
{
    // One parser per thread, reused from member to member.
    thread_local od::parser parser;
    const Member& member = m_members[size_t(index)];
    // Stays null for a container; a scalar's copy holds at least the brackets.
    if (member.wrappedScalar.isNull()) {
        // The capacity runs to the end of the whole document's padding. Members that follow serve
        // as padding here, since simdjson needs those bytes to be readable, not blank.
        const simdjson::padded_string_view text(member.text.data(), member.text.size(),
                                                size_t(m_paddedEnd - member.text.data()));
        od::document document = get<od::document>(parser.iterate(text));
        od::value value = get<od::value>(document.get_value());
        visitWhole(value, m_paddedEnd, visit);
        checkFullyRead(document);
        return;
    }
    const QByteArray& wrapped = member.wrappedScalar;
    const char* paddedEnd = wrapped.constData() + wrapped.capacity();
    od::document document = get<od::document>(
        parser.iterate(simdjson::padded_string_view(wrapped.constData(), size_t(wrapped.size()), size_t(wrapped.capacity()))));
    // Runs once, for the only element.
    for (auto element : get<od::array>(document.get_array())) {
        od::value value = get<od::value>(std::move(element));
        visitWhole(value, paddedEnd, visit);
    }
}

void StreamMembers::throwListingError() const
{
    // Does nothing after a complete listing. The error stays stored, so a second call throws it
    // again.
    if (m_listingError)
        std::rethrow_exception(m_listingError);
}

void readStream(const QByteArray& text, const std::function<void(StreamValue& value)>& visit)
{
    simdjson::padded_string copy;
    const simdjson::padded_string_view padded = paddedView(text, copy);
    od::parser parser;
    od::document document = get<od::document>(parser.iterate(padded));
    od::value root = get<od::value>(document.get_value());
    visitWhole(root, padded.data() + padded.capacity(), visit);
    // Trailing content is found only after the visitor has run, so whatever the visitor stored has
    // to be dropped when this throws.
    checkFullyRead(document);
}

} // namespace lv::json
