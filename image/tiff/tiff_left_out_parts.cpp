/*
 * Keeps the parts of a structure as a tree, each node adding what it takes to the sums of its
 * ancestors, so that leaving a part out removes everything under it from the bounds in one step.
 * Broken parts are left out as they are reported; values past the bound and entries of undefined
 * type wait for the final call, when the sums are complete. Parts are recorded in a list, and once
 * too many are broken the structure is given up.
 */
#include "image/tiff/tiff_left_out_parts.h"

#include <algorithm>

namespace
{

// Damaged camera files break one or two places; a structure broken in more
// is no camera's.
constexpr size_t kMostPartsLeftOut = 32;

} // namespace

int gLeftOutParts::NewNode(int parent, const gTiffPart& part, uint64_t ownValue)
{
    m_nodes.push_back({parent, part, ownValue});
    return static_cast<int>(m_nodes.size() - 1);
}

bool gLeftOutParts::Under(int node, int ancestor) const
{
    for (; node >= 0; node = m_nodes[static_cast<size_t>(node)].parent)
        if (node == ancestor)
            return true;
    return false;
}

// Only the part left out is marked, so what hangs under it is found dead by climbing to it.
bool gLeftOutParts::Dead(int node) const
{
    for (; node >= 0; node = m_nodes[static_cast<size_t>(node)].parent)
        if (m_nodes[static_cast<size_t>(node)].dead)
            return true;
    return false;
}

void gLeftOutParts::Charge(int node, uint64_t directoryBytes, uint64_t valueBytes)
{
    for (; node >= 0; node = m_nodes[static_cast<size_t>(node)].parent)
    {
        m_nodes[static_cast<size_t>(node)].directoryBytes += directoryBytes;
        m_nodes[static_cast<size_t>(node)].valueBytes += valueBytes;
    }
}

void gLeftOutParts::CountDirectory(int node, uint64_t bytes)
{
    m_directoryBytes += bytes;
    Charge(node, bytes, 0);
}

// The value is charged to its holder, not to a node of its own. The handle returned is an index
// that ValueOf uses to tie the value to a node made later; it holds only until the values are
// sorted in the final call.
size_t gLeftOutParts::CountValue(int holder, const gTiffPart& part, uint64_t bytes)
{
    m_valueBytes += bytes;
    Charge(holder, 0, bytes);
    m_valued.push_back({part, holder, bytes, -1});
    return m_valued.size() - 1;
}

void gLeftOutParts::ValueOf(size_t handle, int node)
{
    m_valued[handle].node = node;
}

void gLeftOutParts::UndefinedType(const gTiffPart& part, int holder)
{
    m_undefined.push_back({part, holder});
}

void gLeftOutParts::NamesNoteByUndefinedType(int node)
{
    m_nodes[static_cast<size_t>(node)].noteByUndefinedType = true;
}

// `damage`: a part broken, which counts against the parts damage breaks.
bool gLeftOutParts::Record(const gTiffPart& part, bool damage)
{
    // The 33rd broken part sets the flag and is not recorded; 32 are still accepted.
    if (damage && ++m_damaged > kMostPartsLeftOut)
    {
        m_tooMany = true;
        return false;
    }
    m_parts.push_back(part);
    return true;
}

bool gLeftOutParts::LeaveOut(int node)
{
    return !m_tooMany && Kill(node, true);
}

// What the part took comes off the bounds of the whole, and so do the
// entries of a type TIFF does not define that hang from it.
bool gLeftOutParts::Kill(int node, bool damage)
{
    // A part already gone with an ancestor was taken off the sums then; doing it again would
    // subtract it twice.
    if (Dead(node))
        return false;
    gNode& left = m_nodes[static_cast<size_t>(node)];
    // Recorded before any sum changes, so a refusal leaves the tree as it was.
    if (!Record(left.part, damage))
        return false;
    const bool entry = left.part.kind == gTiffPart::Kind::Entry;
    // An entry's own 12 bytes and value are counted with the directory that holds it, not in its
    // node's sums, so they are added here.
    const uint64_t directoryBytes = left.directoryBytes + (entry ? 12 : 0);
    const uint64_t valueBytes = left.valueBytes + (entry ? left.ownValue : 0);
    m_directoryBytes -= directoryBytes;
    m_valueBytes -= valueBytes;
    // Unsigned arithmetic wraps, so adding 0 - 30 to 100 gives 70: the ancestors lose what the
    // part took.
    Charge(left.parent, 0 - directoryBytes, 0 - valueBytes);
    left.dead = true;
    const gTiffPart part = left.part;
    // Otherwise the final call would record entries that are already gone, and count them as
    // damage.
    m_undefined.erase(std::remove_if(m_undefined.begin(), m_undefined.end(),
                                     [&](const gUndefined& undefined) {
                                         return Under(undefined.holder, node) ||
                                                (entry && undefined.part.directory == part.directory &&
                                                 undefined.part.entry == part.entry);
                                     }),
                      m_undefined.end());
    return true;
}

void gLeftOutParts::LeaveOutValuesPastTheBound(uint64_t bound)
{
    if (m_valueBytes <= bound)
        return;
    // An entry weighs its own value and all the values under the part it names, since leaving it
    // out frees both.
    auto weight = [&](const gValued& valued) {
        return valued.bytes + (valued.node >= 0 ? m_nodes[static_cast<size_t>(valued.node)].valueBytes : 0);
    };
    // Of equal weights, the entry walked last goes first.
    std::reverse(m_valued.begin(), m_valued.end());
    // The heaviest go first, to lose few parts: with a bound of 100 and weights 60, 50 and 40,
    // leaving out the 60 brings 150 down to 90 and ends it.
    std::stable_sort(m_valued.begin(), m_valued.end(),
                     [&](const gValued& a, const gValued& b) { return weight(a) > weight(b); });
    for (const gValued& valued : m_valued)
    {
        if (m_valueBytes <= bound)
            break;
        if (Dead(valued.holder) || (valued.node >= 0 && Dead(valued.node)))
            continue;
        // A plain value gets a node only now, carrying its bytes so that Kill can take them off.
        // Going past the bound does not count as damage.
        Kill(valued.node >= 0 ? valued.node : NewNode(valued.holder, valued.part, valued.bytes), false);
    }
}

void gLeftOutParts::LeaveOutLast(uint64_t heldBytes)
{
    if (m_tooMany)
        return;
    // Done before the undefined types are recorded, as each part left out here also drops those
    // under it from the list.
    LeaveOutValuesPastTheBound(2 * heldBytes);
    // Those of a note named by such an entry go with it.
    for (const gUndefined& undefined : m_undefined)
    {
        bool withItsNote = false;
        for (int node = undefined.holder; node >= 0; node = m_nodes[static_cast<size_t>(node)].parent)
            withItsNote = withItsNote || m_nodes[static_cast<size_t>(node)].noteByUndefinedType;
        if (!withItsNote && !Record(undefined.part, true))
            return;
    }
}
