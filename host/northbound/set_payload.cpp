/*
 * Turns the bytes of a write request into the text of a value, or refuses them with a reason.
 * parseSetPayload first brings JSON and bare input down to one text, with jsonText converting a
 * JSON value, then checks that text: bitText for a bit, an encoding by the variable's format for
 * the rest. Integers are also decoded again and compared with what was sent. On refusal `value` is
 * left as it was.
 */
#include "northbound/set_payload.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace host {

namespace northbound {

namespace {

// Case and outer spaces don't matter: " On " gives 1. For other text the caller words the error.
bool bitText(const QString &text, QString &value)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("1") || t == QLatin1String("on") || t == QLatin1String("true")) {
        value = QStringLiteral("1");
        return true;
    }
    if (t == QLatin1String("0") || t == QLatin1String("off") || t == QLatin1String("false")) {
        value = QStringLiteral("0");
        return true;
    }
    return false;
}

// A JSON value as the text of a value.
bool jsonText(const QJsonValue &v, bool bit, QString &text, QString &error)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        text = v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        if (!bit) {
            error = QStringLiteral("true or false is for a bit");
            return false;
        }
        return true;
    case QJsonValue::Double: {
        // Below 2^53 a double holds each integer exactly, so 1e3 becomes "1000", while 12.5 takes
        // the other branch. 17 significant digits are enough for a double to read back unchanged.
        // A longer integer can come as a JSON string, which keeps its digits.
        const double d = v.toDouble();
        // Integers as integers; other numbers in the shortest form that reads back.
        if (std::floor(d) == d && std::fabs(d) < 9007199254740992.0)
            text = QString::number(static_cast<qint64>(d));
        else
            text = QString::number(d, 'g', 17);
        return true;
    }
    case QJsonValue::String:
        text = v.toString();
        return true;
    default:
        error = QStringLiteral("expected a value, not %1").arg(v.isNull() ? QStringLiteral("null") : QStringLiteral("an array or object"));
        return false;
    }
}

} // namespace

bool parseSetPayload(const QByteArray &payload, const ValueFormat &format, bool bit, QString &value, QString &error)
{
    if (payload.size() > kMostSetPayloadBytes) {
        error = QStringLiteral("the payload is %1 bytes: at most %2").arg(payload.size()).arg(kMostSetPayloadBytes);
        return false;
    }
    if (payload.contains('\0')) {
        error = QStringLiteral("the payload holds a NUL byte");
        return false;
    }
    const QString whole = QString::fromUtf8(payload).trimmed();
    if (whole.isEmpty()) {
        error = QStringLiteral("the payload is empty");
        return false;
    }
    QString text = whole;
    if (whole.startsWith(QLatin1Char('{')) || whole.startsWith(QLatin1Char('"')) || whole.startsWith(QLatin1Char('['))) {
        // A document, or a bare JSON string or array inside one.
        QJsonParseError parse;
        // fromJson takes only an object or array at the top level, so a quoted "ON" is parsed as
        // {"value":"ON"}. An array parses too and is then refused by jsonText.
        const QByteArray wrapped = whole.startsWith(QLatin1Char('{')) ? whole.toUtf8() : "{\"value\":" + whole.toUtf8() + '}';
        const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &parse);
        if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
            error = QStringLiteral("not JSON: %1").arg(parse.errorString());
            return false;
        }
        const QJsonObject object = doc.object();
        // The size test also stops members added through the wrapping: "1","a":2 becomes an object
        // of two.
        if (!object.contains(QLatin1String("value")) || object.size() != 1) {
            error = QStringLiteral("expected {\"value\": V} and nothing else");
            return false;
        }
        if (!jsonText(object.value(QLatin1String("value")), bit, text, error))
            return false;
    } else if (whole == QLatin1String("true") || whole == QLatin1String("false")) {
        // For a bit the word stays in `text` and bitText turns it into 1 or 0.
        if (!bit) {
            error = QStringLiteral("true or false is for a bit");
            return false;
        }
    }
    if (bit) {
        if (!bitText(text, value)) {
            error = QStringLiteral("'%1' is not a bit: 1, 0, ON, OFF, true or false").arg(text.left(40));
            return false;
        }
        return true;
    }
    // The format's own check: the text it encodes, within its range.
    QByteArray bytes;
    QString message;
    if (!encodeValues(format, {text}, bytes, message)) {
        error = message;
        return false;
    }
    // The command line takes -1 for a u16 as 65535; from the broker an
    // integer must read back as itself.
    switch (format.kind) {
    case Kind::U16: case Kind::I16: case Kind::U32: case Kind::I32: case Kind::I64: case Kind::U64: {
        // The encoded bytes are decoded and both texts compared as numbers, so leading zeros don't
        // matter. Text that can't be read in base 10, such as 0x10, leaves `sent` false and is
        // refused. U64 is compared unsigned because its upper half doesn't fit a signed 64-bit
        // number.
        const QString back = formatValues(format, bytes, 1).value(0);
        bool sent = false, read = false;
        const bool same = format.kind == Kind::U64 ? text.trimmed().toULongLong(&sent) == back.toULongLong(&read)
                                                   : text.trimmed().toLongLong(&sent) == back.toLongLong(&read);
        if (!(same && sent && read)) {
            error = QStringLiteral("%1 is out of the range of %2").arg(text.left(40), format.name());
            return false;
        }
        break;
    }
    default:
        break;
    }
    value = text;
    return true;
}

} // namespace northbound

} // namespace host
