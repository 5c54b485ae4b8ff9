/*
 * Implements the slow paths of the fixed-size buffer: a piece that doesn't fit flushes first, and
 * one at least as long as the capacity goes straight to the sink. After a failed write, every
 * later flush drops the bytes and returns false.
 */
#include "OutputBuffer.h"

#include <algorithm>

namespace cindral {

OutputBuffer::OutputBuffer(ByteSink& sink, qsizetype capacity)
    : m_sink(sink), m_capacity(std::max(capacity, MinCapacity)),
      m_data(new char[size_t(m_capacity)]), m_pos(m_data.get()), m_end(m_data.get() + m_capacity)
{
}

bool OutputBuffer::flush()
{
    const qsizetype used = m_pos - m_data.get();
    // Reset before the failure check, so a failed buffer keeps taking appends and discarding them.
    m_pos = m_data.get();
    if (m_failed)
        return false;
    if (used > 0 && !m_sink.write(m_data.get(), used))
        m_failed = true;
    return !m_failed;
}

void OutputBuffer::writeThrough(const char* data, qsizetype size)
{
    if (flush() && size > 0 && !m_sink.write(data, size))
        m_failed = true;
}

void OutputBuffer::appendSlow(const char* data, qsizetype size)
{
    flush();
    if (size >= m_capacity) {
        // A long replacement text: hand it over as it is rather than copying it piecewise.
        writeThrough(data, size);
        return;
    }
    // The flush emptied the buffer and size < m_capacity here, so the piece fits.
    std::memcpy(m_pos, data, size_t(size));
    m_pos += size;
}

} // namespace cindral
