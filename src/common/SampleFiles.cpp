/*
 * Scrambles and unscrambles bytes against a cycling key, and stores a list of paths through it.
 * SampleSnapshot joins the paths with '|', takes UTF-8, scrambles, and keeps each byte as one
 * Latin-1 character. SamplePathsFromSnapshot undoes those steps in reverse order.
 */
#include "SampleFiles.h"

namespace cindral {

namespace {

enum class Direction { Forward, Back };

QByteArray walk(QByteArrayView text, QByteArrayView key, Direction direction)
{
    QByteArray result(text.size(), Qt::Uninitialized);
    // An empty key would make the modulo below divide by zero, so the text is copied unchanged
    // instead.
    if (key.isEmpty()) {
        std::copy(text.begin(), text.end(), result.begin());
        return result;
    }
    qsizetype k = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int x = static_cast<unsigned char>(text[i]);
        const int y = static_cast<unsigned char>(key[k]);
        k = (k + 1) % key.size();
        int v;
        if (direction == Direction::Forward) {
            // Sums above 255 wrap by 255, not 256. With x 200 and key byte 100, 300 becomes 45.
            // Going back, 45 - 100 = -55, plus 255 gives 200.
            v = x + y;
            if (v > 255)
                v -= 255;
        } else {
            v = x - y;
            // A result of 0 is turned into 255, so an original 0 byte, scrambled to the key byte
            // and taken back, comes out as 255.
            if (v < 1)
                v += 255;
        }
        result[i] = static_cast<char>(v);
    }
    return result;
}

} // namespace

QByteArray ScrambleText(QByteArrayView text, QByteArrayView key)
{
    return walk(text, key, Direction::Forward);
}

QByteArray UnscrambleText(QByteArrayView text, QByteArrayView key)
{
    return walk(text, key, Direction::Back);
}

QString SampleSnapshot(const QStringList& samplePaths)
{
    const QByteArray plain = samplePaths.join(QLatin1Char('|')).toUtf8();
    return QString::fromLatin1(ScrambleText(plain, SampleKey));
}

QStringList SamplePathsFromSnapshot(const QString& stored)
{
    // Returning early avoids split, which would turn the empty text into one empty path.
    if (stored.isEmpty())
        return {};
    // A character above 255 can't come from SampleSnapshot; toLatin1 turns it into '?',
    // which at worst yields a path that does not exist.
    const QByteArray plain = UnscrambleText(stored.toLatin1(), SampleKey);
    return QString::fromUtf8(plain).split(QLatin1Char('|'));
}

} // namespace cindral
