#pragma once
// What the walk of a TIFF structure (tiff_walk.h) leaves out, and what
// leaving each part out takes away with it. Each entry that names
// directories, and each link to a next directory, is a node: leaving it
// out takes the entry (or the link) and every directory reached through
// it, known by the nodes under it, and what they took of the bounds of the
// whole comes off them. The walk goes on as a walk of the structure
// without the parts left out would.

#include <cstddef>
#include <cstdint>
#include <vector>

// A part of the structure that can be left out alone.
struct gTiffPart
{
    enum class Kind
    {
        Entry,    // one entry: its value lies outside the bytes, or what it names cannot be read
        NextLink, // a directory's link to the next one, which cannot be read
    };
    Kind kind = Kind::Entry;
    uint64_t directory = 0; // where the directory holding the entry or the link starts
    uint32_t entry = 0;     // the entry's index in it (for a link, the count of its entries)
};

class gLeftOutParts
{
public:
    // A node for `part`, held by a directory reached through `parent` (-1:
    // through none, as the first directory); `ownValue` is the bytes its
    // own value stored apart took of the bound on values.
    int NewNode(int parent, const gTiffPart& part, uint64_t ownValue);
    // Whether `node` was left out, or hangs from a node that was.
    bool Dead(int node) const;
    // Whether `node` is `ancestor` or hangs from it.
    bool Under(int node, int ancestor) const;

    // A directory's bytes, read through `node`.
    void CountDirectory(int node, uint64_t bytes);
    // The value stored apart of the entry `part` of a directory read
    // through `holder`: `bytes` of the bound on values. The handle names it
    // for ValueOf.
    size_t CountValue(int holder, const gTiffPart& part, uint64_t bytes);
    // The value counted under `handle` is that of the entry of `node`.
    void ValueOf(size_t handle, int node);
    // An entry of a type TIFF does not define, of a directory read through
    // `holder`: left out alone once the walk has found every other broken
    // part (LeaveOutLast).
    void UndefinedType(const gTiffPart& part, int holder);
    // `node` names a makers' note by an entry of a type TIFF does not
    // define: its note's entries of such types go with it.
    void NamesNoteByUndefinedType(int node);

    // Leaves the part of `node` out, as broken: true when it was left out
    // by this call (what it named is to be taken away); false when it was already,
    // or when too many parts are broken (TooMany) and nothing more is
    // left out.
    bool LeaveOut(int node);
    // Once the walk has read every directory: the values of the entries
    // not left out may take `heldBytes` twice, past which the fewest
    // entries are left out that bring them within (those whose values,
    // with what they name, weigh most; of equal weights, the entry walked
    // last); then the entries of a type TIFF does not define. Neither
    // counts against the parts damage breaks but the undefined types.
    void LeaveOutLast(uint64_t heldBytes);

    // More parts broken than damage breaks: no camera's.
    bool TooMany() const
    {
        return m_tooMany;
    }
    // The bytes of the directories not left out.
    uint64_t DirectoryBytes() const
    {
        return m_directoryBytes;
    }
    // Every part left out, in the order it was.
    const std::vector<gTiffPart>& Parts() const
    {
        return m_parts;
    }

private:
    struct gNode
    {
        int parent;
        gTiffPart part;
        uint64_t ownValue;           // the bytes its own value counted
        uint64_t directoryBytes = 0; // counted by the directories under it
        uint64_t valueBytes = 0;
        bool dead = false;
        bool noteByUndefinedType = false;
    };
    // An entry whose value is stored apart; `node` is its own when it names
    // directories or a note (-1: none).
    struct gValued
    {
        gTiffPart part;
        int holder;
        uint64_t bytes;
        int node;
    };
    struct gUndefined
    {
        gTiffPart part;
        int holder;
    };

    void Charge(int node, uint64_t directoryBytes, uint64_t valueBytes);
    bool Kill(int node, bool damage);
    bool Record(const gTiffPart& part, bool damage);
    void LeaveOutValuesPastTheBound(uint64_t bound);

    std::vector<gNode> m_nodes;
    std::vector<gValued> m_valued;
    std::vector<gUndefined> m_undefined;
    std::vector<gTiffPart> m_parts;
    size_t m_damaged = 0; // the parts broken so far
    bool m_tooMany = false;
    uint64_t m_directoryBytes = 0;
    uint64_t m_valueBytes = 0;
};
