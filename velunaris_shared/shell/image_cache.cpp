/*
 * Holds decoded images in a least-recently-used cache bounded in bytes: the list keeps entries
 * most recent first and the hash maps each key to its list node, so find and insert splice or
 * erase without searching, and trim drops from the back until the cost fits the limit.
 */
#include "image_cache.h"

namespace velunaris {

ImageCache &ImageCache::instance()
{
    static ImageCache cache;
    return cache;
}

void ImageCache::setLimit(qint64 bytes)
{
    m_limit = qMax<qint64>(0, bytes);
    trim();
}

QImage ImageCache::find(const QString &key)
{
    auto found = m_index.find(key);
    if (found == m_index.end())
        return {};
    m_order.splice(m_order.begin(), m_order, *found);
    return m_order.front().image;
}

void ImageCache::insert(const QString &key, const QImage &image)
{
    if (auto found = m_index.find(key); found != m_index.end()) {
        m_cost -= (*found)->image.sizeInBytes();
        m_order.erase(*found);
        m_index.erase(found);
    }
    // An image larger than the whole limit is not kept, and the old entry under its key is already
    // gone.
    if (image.sizeInBytes() > m_limit)
        return;
    m_order.push_front({key, image});
    m_index.insert(key, m_order.begin());
    m_cost += image.sizeInBytes();
    trim();
}

void ImageCache::clear()
{
    m_order.clear();
    m_index.clear();
    m_cost = 0;
}

void ImageCache::trim()
{
    while (m_cost > m_limit && !m_order.empty()) {
        m_cost -= m_order.back().image.sizeInBytes();
        m_index.remove(m_order.back().key);
        m_order.pop_back();
    }
}

} // namespace velunaris
