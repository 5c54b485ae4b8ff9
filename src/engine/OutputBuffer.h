#pragma once

#include <QtGlobal>

#include <cstring>
#include <memory>

namespace cindral {

// Where full output buffers go. Returns false on failure; the buffer then drops the rest.
class ByteSink
{
public:
    virtual ~ByteSink() = default;
    virtual bool write(const char* data, qsizetype size) = 0;
};

// A fixed-size output buffer in front of a sink, so that the transformer appends small pieces
// without a call through the sink per piece and memory stays bounded whatever the expansion.
class OutputBuffer
{
public:
    static constexpr qsizetype MinCapacity = 256; // room for a vector kernel's slack and a slice
    OutputBuffer(ByteSink& sink, qsizetype capacity); // at least MinCapacity

    void append(const char* data, qsizetype size)
    {
        if (size <= m_end - m_pos) {
            std::memcpy(m_pos, data, size_t(size));
            m_pos += size;
        } else {
            appendSlow(data, size);
        }
    }
    void append(char c)
    {
        if (m_pos == m_end)
            flush();
        *m_pos++ = c;
    }

    // Room for `size` bytes (at most the capacity) to write into directly; commit() takes the
    // end of what was written.
    char* reserve(qsizetype size)
    {
        if (size > m_end - m_pos)
            flush();
        return m_pos;
    }
    void commit(char* end) { m_pos = end; }

    bool flush();
    // Hands `size` bytes to the sink as they are, after what the buffer holds.
    void writeThrough(const char* data, qsizetype size);
    bool failed() const { return m_failed; }
    qsizetype capacity() const { return m_capacity; }

private:
    void appendSlow(const char* data, qsizetype size);

    ByteSink& m_sink;
    qsizetype m_capacity;
    std::unique_ptr<char[]> m_data;
    char* m_pos;
    char* m_end;
    bool m_failed = false;
};

} // namespace cindral
