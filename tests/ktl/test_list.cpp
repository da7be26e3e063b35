/*
 * Drives a growable array, gList, and its owning form, gObjectList, through their public calls and
 * checks return values, contents and capacity. Most plain-list tests load a list with Fill, act on
 * it, and compare the result as a vector through Elements. The owning-list tests store pointers to
 * Tracked objects whose destructors write their ids into a set, so the set shows what the list has
 * deleted so far. The plain-record test counts frees in a variable shared by the whole file, which
 * has to be zeroed before use.
 */
#include "ktl/src/list.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

namespace
{

std::vector<int> Elements(gList<int>& list)
{
    std::vector<int> out;
    for (int i = 0; i < list.GetCount(); ++i)
        out.push_back(*list.Item(i));
    return out;
}

// Appends one element per call, so the list goes through each growth step instead of jumping to
// its final size. Fill(list, 3, 1) gives 1, 2, 3. The address passed is that of a loop local, so
// the list has to hold copies.
void Fill(gList<int>& list, int n, int first = 0)
{
    for (int i = 0; i < n; ++i)
    {
        const int value = first + i;
        list.Append(&value, 1);
    }
}

// Counts how many tracked objects are alive and remembers which were deleted.
struct Tracked
{
    Tracked(int id, std::set<int>* deleted) : id(id), deleted(deleted)
    {
    }
    // Writes through the pointer taken at construction, so the set must outlive the object. The
    // tests declare the set before the list for that reason.
    ~Tracked()
    {
        deleted->insert(id);
    }
    int id;
    std::set<int>* deleted;
};

int freedPackets = 0;
struct PlainPacket
{
    int size;
};
// The counterpart of calloc: records obtained that way have to go back through free, not delete.
// The list gets this as a type, so the count is kept outside the functor.
struct FreePacket
{
    void operator()(PlainPacket* p) const
    {
        ++freedPackets;
        std::free(p);
    }
};

} // namespace

TEST(List, NewListIsEmptyWithoutBlock)
{
    gList<double> list;
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetCapacity(), 0);
    EXPECT_EQ(list.GetData(), nullptr);
    // The default step of 50 is what the capacities expected in the tests below are built on.
    EXPECT_EQ(list.GetGrowBy(), 50);
}

TEST(List, GrowthSteps)
{
    struct Case
    {
        const char* name;
        int before;   // elements appended one by one first
        int appended; // then appended at once
        int capacity; // capacity afterwards
    };
    // Growth happens as soon as an append would reach the capacity, not only when it would pass
    // it: 49 + 1 fills the block of 50, so it becomes 100. With 50 elements the block is therefore
    // already 100, and one more changes nothing. The step is the larger of grow-by and the number
    // appended: 70 into a new list gives 70, and 60 onto a block of 50 gives 110.
    const Case cases[] = {
        {"one into new list", 0, 1, 50},
        {"seventy at once into new list", 0, 70, 70},
        {"fills block exactly: grows although it fits", 49, 1, 100},
        {"after exact growth", 50, 1, 100},
        {"larger than grow-by onto a block", 10, 60, 110},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gList<int> list;
        Fill(list, c.before);
        std::vector<int> items(static_cast<size_t>(c.appended), 7);
        EXPECT_EQ(list.Append(items.data(), c.appended), c.before + c.appended);
        EXPECT_EQ(list.GetCapacity(), c.capacity);
    }
}

TEST(List, NewBlocksAreZeroFilled)
{
    gList<int> list;
    // Starts at 1 so that none of the stored values is 0 and they can be told from zero-filled
    // slots.
    Fill(list, 3, 1);
    for (int i = 3; i < list.GetCapacity(); ++i)
        EXPECT_EQ(list.GetData()[i], 0) << i;
    // SetSize does not keep old contents: 1, 2 and 3 are gone and all ten elements read 0.
    EXPECT_EQ(list.SetSize(10), 10);
    EXPECT_EQ(list.GetCount(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(*list.Item(i), 0);
}

TEST(List, PrependGrowsOnlyWhenFullButAlwaysReplacesTheBlock)
{
    gList<int> list;
    Fill(list, 48);
    const int* before = list.GetData();
    const int item = -1;
    EXPECT_EQ(list.Prepend(item), 49);
    EXPECT_EQ(list.GetCapacity(), 50);
    // The old address is only compared here, never read through. Pointers obtained from GetData or
    // Item do not survive a Prepend.
    EXPECT_NE(list.GetData(), before);
    // Reaching exactly 50 leaves the capacity alone, unlike Append; only the 51st element makes
    // the block grow.
    EXPECT_EQ(list.Prepend(item), 50);
    EXPECT_EQ(list.GetCapacity(), 50);
    EXPECT_EQ(list.Prepend(item), 51);
    EXPECT_EQ(list.GetCapacity(), 100);
    EXPECT_EQ(*list.Item(0), -1);
    // Three prepends shift the old elements by three, so the former first is at 3 and the former
    // last, 47, at 50.
    EXPECT_EQ(*list.Item(3), 0);
    EXPECT_EQ(*list.Item(50), 47);
}

TEST(List, InsertAfter)
{
    const int items[] = {100, 101};
    struct Case
    {
        const char* name;
        int index;
        std::vector<int> expected;
    };
    // The index names the element after which the items go, so -1 means the front and 2 the end of
    // a three-element list.
    const Case cases[] = {
        {"front", -1, {100, 101, 0, 1, 2}},
        {"middle", 0, {0, 100, 101, 1, 2}},
        {"behind the last, as appending", 2, {0, 1, 2, 100, 101}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gList<int> list;
        Fill(list, 3);
        EXPECT_EQ(list.InsertAfter(items, c.index, 2), 5);
        EXPECT_EQ(Elements(list), c.expected);
    }
}

// Copying the list's own elements back into it while the block is replaced:
// the source elements must be read before their block is released.
TEST(List, ItemsTakenFromTheListItselfSurviveTheNewBlock)
{
    struct Case
    {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        int (*add)(gList<int>&);
        int count;
        std::vector<int> front, back; // the first and the last elements afterwards
    };
    const Case cases[] = {
        {"append the first two", [](gList<int>& l) { return l.Append(l.Item(0), 2); }, 52, {0, 1, 2}, {49, 0, 1}},
        {"insert the first two after the first",
         [](gList<int>& l) { return l.InsertAfter(l.Item(0), 0, 2); },
         52,
         {0, 0, 1, 1, 2},
         {48, 49}},
        {"prepend the second", [](gList<int>& l) { return l.Prepend(*l.Item(1)); }, 51, {1, 0, 1, 2}, {48, 49}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gList<int> list;
        // Fill would not do here: its fiftieth append would already have grown the block to 100,
        // and the calls under test would then find room.
        ASSERT_EQ(list.SetSize(50), 50); // a full block: every call below replaces it
        for (int i = 0; i < 50; ++i)
            *list.Item(i) = i;
        EXPECT_EQ(c.add(list), c.count);
        EXPECT_EQ(list.GetCapacity(), 100);
        const std::vector<int> all = Elements(list);
        // Stops the case on a wrong length, since the iterator arithmetic below relies on having
        // enough elements.
        ASSERT_EQ(all.size(), static_cast<size_t>(c.count));
        EXPECT_EQ(std::vector<int>(all.begin(), all.begin() + c.front.size()), c.front);
        EXPECT_EQ(std::vector<int>(all.end() - c.back.size(), all.end()), c.back);
    }
}

TEST(List, InsertAfterRefusesAnIndexOutsideTheList)
{
    const int item = 9;
    // With three elements the accepted indexes run from -1 to 2, so -2 and 3 are the nearest
    // refused values on either side.
    for (int index : {-2, 3, 100})
    {
        gList<int> list;
        Fill(list, 3);
        EXPECT_EQ(list.InsertAfter(&item, index, 1), -1) << index;
        EXPECT_EQ(Elements(list), (std::vector<int>{0, 1, 2}));
    }
    gList<int> empty;
    // In an empty list -1 is still accepted, as it is the front and the end at once.
    EXPECT_EQ(empty.InsertAfter(&item, -1, 1), 1);
    EXPECT_EQ(*empty.Item(0), 9);
}

TEST(List, Remove)
{
    struct Case
    {
        const char* name;
        int index, n;
        int answer;
        std::vector<int> expected;
    };
    // The answer is the new count, or -1 for a refusal. An index equal to the count is accepted
    // and removes nothing. In the last case 2 + INT_MAX does not fit an int, yet the removal must
    // still be cut down to the two elements that follow.
    const Case cases[] = {
        {"one in the middle", 1, 1, 3, {0, 2, 3}},
        {"overlapping move", 0, 2, 2, {2, 3}},
        {"at count changes nothing", 4, 1, 4, {0, 1, 2, 3}},
        {"more than follow drops the rest", 2, 100, 2, {0, 1}},
        {"exactly the rest", 1, 3, 1, {0}},
        {"nothing", 1, 0, 4, {0, 1, 2, 3}},
        {"negative index refused", -1, 1, -1, {0, 1, 2, 3}},
        {"negative count refused", 1, -2, -1, {0, 1, 2, 3}},
        {"count that would overflow", 2, INT_MAX, 2, {0, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gList<int> list;
        Fill(list, 4);
        EXPECT_EQ(list.Remove(c.index, c.n), c.answer);
        EXPECT_EQ(Elements(list), c.expected);
        EXPECT_EQ(list.GetCapacity(), 50) << "the block is never shrunk";
    }
}

TEST(List, RefusesNegativeCountsAndCapacityOverflow)
{
    gList<int> list;
    Fill(list, 3);
    const int item = 5;
    EXPECT_EQ(list.Append(&item, -1), -1);
    EXPECT_EQ(list.InsertAfter(&item, 0, -1), -1);
    // A capacity sum beyond the 32-bit range is refused before allocating.
    // (volatile: the sizes are refused at run time, never copied)
    volatile int huge = INT_MAX;
    // The pointer leads to a single int, so the refusal has to come before any element is read.
    EXPECT_EQ(list.Append(&item, huge), -1);
    EXPECT_EQ(list.InsertAfter(&item, 0, huge - 1), -1);
    // A refused call leaves both the contents and the block as they were.
    EXPECT_EQ(Elements(list), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(list.GetCapacity(), 50);
}

TEST(List, CompactClearResetAndSetSize)
{
    gList<int> list;
    Fill(list, 5);
    list.Compact();
    EXPECT_EQ(list.GetCapacity(), 5);
    EXPECT_EQ(Elements(list), (std::vector<int>{0, 1, 2, 3, 4}));

    // Removing everything keeps the block; it is the Compact that follows which gives it up and
    // returns the list to a null pointer and capacity 0.
    list.Remove(0, 5);
    list.Compact();
    EXPECT_EQ(list.GetData(), nullptr);
    EXPECT_EQ(list.GetCapacity(), 0);

    Fill(list, 3);
    list.Reset(10);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetData(), nullptr);
    EXPECT_EQ(list.GetGrowBy(), 10);
    Fill(list, 1);
    // The first block after the reset has 10 slots, which shows that the new step is in use.
    EXPECT_EQ(list.GetCapacity(), 10);

    list.Clear();
    EXPECT_EQ(list.GetGrowBy(), 10) << "clearing keeps the step";
    // A size of zero allocates nothing, so the data pointer stays null.
    EXPECT_EQ(list.SetSize(0), 0);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetData(), nullptr);
}

int compareCalls = 0;
int CompareInts(const int* a, const int* b)
{
    ++compareCalls;
    // Gives 1, 0 or -1 from two comparisons: 5 against -3 is 1 - 0. A subtraction of the values
    // could overflow for distant ints.
    return (*a > *b) - (*a < *b);
}

TEST(List, Sort)
{
    gList<int> list;
    const int values[] = {5, -3, 9, 0, 5};
    list.Append(values, 5);
    list.Sort(&CompareInts);
    EXPECT_EQ(Elements(list), (std::vector<int>{-3, 0, 5, 5, 9}));

    // The sort above has already counted calls. With one element or none there is nothing to
    // compare, so the counter must stay at 0.
    compareCalls = 0;
    gList<int> single;
    single.Append(values, 1);
    single.Sort(&CompareInts);
    gList<int> none;
    none.Sort(&CompareInts);
    EXPECT_EQ(compareCalls, 0);
}

TEST(ObjectList, ClearResetAndDestructionDeleteEveryItem)
{
    // Lives outside the inner block because the list's destructor still causes writes to it.
    std::set<int> deleted;
    {
        gObjectList<Tracked*> list;
        for (int id = 0; id < 3; ++id)
        {
            Tracked* t = new Tracked(id, &deleted);
            list.Append(&t, 1);
        }
        Tracked* none = nullptr;
        list.Append(&none, 1); // null elements are skipped
        list.Clear();
        EXPECT_EQ(deleted, (std::set<int>{0, 1, 2}));

        Tracked* t = new Tracked(3, &deleted);
        list.Append(&t, 1);
        list.Reset(5);
        EXPECT_EQ(deleted.count(3), 1u);

        t = new Tracked(4, &deleted);
        list.Append(&t, 1);
        t = new Tracked(5, &deleted);
        list.Append(&t, 1);
        // Deletes 4 and 5 and leaves two null slots, into which a pointer can be stored directly.
        list.SetSize(2); // clears through the owning list first
        EXPECT_EQ(deleted.count(5), 1u);
        EXPECT_EQ(*list.Item(0), nullptr);

        // The list owns whatever its slots hold, however it got there: 6 is stored through Item,
        // not Append, and is still deleted at the end of the block.
        t = new Tracked(6, &deleted);
        *list.Item(1) = t;
    }
    EXPECT_EQ(deleted.count(6), 1u) << "destroying the list deletes its items";
    EXPECT_EQ(deleted.size(), 7u);
}

TEST(ObjectList, RemoveDeletesExactlyTheRemovedItems)
{
    std::set<int> deleted;
    gObjectList<Tracked*> list;
    for (int id = 0; id < 5; ++id)
    {
        Tracked* t = new Tracked(id, &deleted);
        list.Append(&t, 1);
    }
    // After this removal the slots behind count still hold copies of 3 and 4.
    EXPECT_EQ(list.Remove(1, 2), 3);
    EXPECT_EQ(deleted, (std::set<int>{1, 2}));
    EXPECT_EQ((*list.Item(1))->id, 3);

    // Removing past the end must not touch those stale copies.
    EXPECT_EQ(list.Remove(2, 10), 2);
    // Only one item follows index 2, so the count of 10 is cut to 1 and just 4 is deleted. Walking
    // on into the old slots would delete 3 or 4 through a stale copy.
    EXPECT_EQ(deleted, (std::set<int>{1, 2, 4}));
    EXPECT_EQ(list.Remove(-1, 1), -1);
    EXPECT_EQ(list.Remove(0, -1), -1);
    EXPECT_EQ(deleted.size(), 3u);

    // Unlike Remove, DeleteItem keeps the slot and sets it to null, so the count stays 2 and later
    // items do not move.
    list.DeleteItem(0);
    EXPECT_EQ(*list.Item(0), nullptr);
    EXPECT_EQ(list.GetCount(), 2);
    list.DeleteItem(0); // already null: left alone
    // Item 3 is still alive in the list here; it goes when the list is destroyed, which happens
    // before the set is, as locals are destroyed in reverse order.
    EXPECT_EQ(deleted, (std::set<int>{0, 1, 2, 4}));
}

TEST(ObjectList, CustomDeleterFreesPlainRecords)
{
    freedPackets = 0;
    {
        gObjectList<PlainPacket*, FreePacket> queue;
        for (int i = 0; i < 3; ++i)
        {
            PlainPacket* p = static_cast<PlainPacket*>(std::calloc(1, sizeof(PlainPacket)));
            queue.Append(&p, 1);
        }
        // Removal goes through the custom deleter as well: one record is freed here and the
        // remaining two at the end of the block, which makes three.
        queue.Remove(0, 1);
        EXPECT_EQ(freedPackets, 1);
    }
    EXPECT_EQ(freedPackets, 3);
}
