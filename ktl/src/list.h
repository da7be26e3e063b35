#ifndef KTL_LIST_H
#define KTL_LIST_H

// Growable arrays of plain values (gList) and owning arrays of pointers
// (gObjectList).
//
// Contract shared by every operation:
// - Indexes and counts are signed 32-bit; an operation that adds elements
//   answers the new count, or -1 when memory runs out or the request is out of
//   range (a negative count, a capacity beyond the 32-bit range, an insertion
//   point outside -1 .. count - 1); the list is then unchanged.
// - Every block is a fresh zero-filled allocation; elements are moved as raw
//   bytes, so T must be trivially copyable (numbers, flags, plain records,
//   pointers). Slots between count and capacity are never read.
// - Nothing throws. Lists are not copyable: two lists sharing one block would
//   free it twice.

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

template <class T> class gList
{
    static_assert(std::is_trivially_copyable<T>::value, "gList moves its elements as raw bytes");

public:
    gList() = default;
    virtual ~gList()
    {
        gList::Clear();
    }

    gList(const gList&) = delete;
    gList& operator=(const gList&) = delete;

    virtual T* GetData()
    {
        return data;
    }
    virtual int GetCapacity() const
    {
        return capacity;
    }
    virtual int GetGrowBy() const
    {
        return growBy;
    }

    // Releases the block; the grow-by step stays.
    virtual void Clear()
    {
        std::free(data);
        data = nullptr;
        count = 0;
        capacity = 0;
    }

    // Clear (an owning list deletes its items), then a new grow-by step;
    // a step below 1 counts as 1.
    virtual void Reset(int newGrowBy)
    {
        Clear();
        growBy = newGrowBy < 1 ? 1 : newGrowBy;
    }

    // Unstable sort of the elements in use (the C library's quick sort).
    virtual void Sort(int (*compare)(const T*, const T*))
    {
        if (!data || count <= 1)
            return;
        qsort_r(data, static_cast<size_t>(count), sizeof(T), &CompareThrough, &compare);
    }

    // Inserts n items behind the element at index; index -1 inserts at the
    // front. Always builds a new block.
    virtual int InsertAfter(const T* items, int index, int n)
    {
        if (n < 0 || index < -1 || index >= count || (n > 0 && !items))
            return -1;
        // The items may be elements of this list: the block they lie in is
        // released only after they were copied.
        T* outgrown = nullptr;
        if (!GrowFor(n, &outgrown))
            return -1;
        T* block = Allocate(capacity);
        if (!block)
        {
            std::free(outgrown);
            return -1;
        }
        const int head = index + 1;
        const int tail = count - head;
        CopyElements(block, data, head);
        CopyElements(block + head, items, n);
        if (tail > 0)
            CopyElements(block + head + n, data + head, tail);
        std::free(data);
        std::free(outgrown);
        data = block;
        count += n;
        return count;
    }

    // Shrinks the block to exactly count elements; keeps the old block when
    // the new one cannot be allocated. Answers the capacity.
    virtual int Compact()
    {
        if (count == 0)
        {
            Clear();
            return 0;
        }
        T* block = Allocate(count);
        if (block)
        {
            CopyElements(block, data, count);
            std::free(data);
            data = block;
            capacity = count;
        }
        return capacity;
    }

    // Clear, then a zero-filled block of n elements in use; answers n, or 0
    // (and an empty list) when the block cannot be allocated.
    virtual int SetSize(int n)
    {
        Clear();
        if (n <= 0)
            return 0;
        data = Allocate(n);
        if (!data)
            return 0;
        count = n;
        capacity = n;
        return n;
    }

    // Puts the item in front of all elements. Grows only when the block is
    // full, but always builds a new block.
    virtual int Prepend(const T& item)
    {
        // The item may be an element of this list, whose block is replaced.
        const T copy = item;
        if (count == capacity)
        {
            const long long grown = static_cast<long long>(capacity) + growBy;
            if (grown > INT_MAX)
                return -1;
            T* block = Allocate(static_cast<int>(grown));
            if (!block)
                return -1;
            CopyElements(block, data, count);
            std::free(data);
            data = block;
            capacity = static_cast<int>(grown);
        }
        T* block = Allocate(capacity);
        if (!block)
            return -1;
        CopyElements(block, &copy, 1);
        CopyElements(block + 1, data, count);
        std::free(data);
        data = block;
        return ++count;
    }

    virtual int Append(const T* items, int n)
    {
        if (n < 0 || (n > 0 && !items))
            return -1;
        // The items may be elements of this list (see InsertAfter).
        T* outgrown = nullptr;
        if (!GrowFor(n, &outgrown))
            return -1;
        CopyElements(data + count, items, n);
        std::free(outgrown);
        count += n;
        return count;
    }

    // Removes n elements from index on (everything from index on when fewer
    // follow). An index at or beyond count changes nothing. The block is never
    // shrunk. Answers the new count, or -1 for a negative index or count.
    virtual int Remove(int index, int n)
    {
        if (index < 0 || n < 0)
            return -1;
        if (index >= count)
            return count;
        if (static_cast<long long>(index) + n < count)
        {
            std::memmove(static_cast<void*>(data + index), data + index + n,
                         static_cast<size_t>(count - index - n) * sizeof(T));
            count -= n;
        }
        else
            count = index;
        return count;
    }

    virtual int GetCount() const
    {
        return count;
    }

    // No bounds check: the caller keeps 0 <= index < count.
    virtual T* Item(int index)
    {
        return data + index;
    }

    const T* GetData() const
    {
        return data;
    }
    const T* Item(int index) const
    {
        return data + index;
    }

private:
    static T* Allocate(int n)
    {
        if (n <= 0)
            return nullptr;
        return static_cast<T*>(std::calloc(static_cast<size_t>(n), sizeof(T)));
    }

    static void CopyElements(T* to, const T* from, int n)
    {
        if (n > 0)
            std::memcpy(static_cast<void*>(to), from, static_cast<size_t>(n) * sizeof(T));
    }

    static int CompareThrough(const void* a, const void* b, void* compare)
    {
        return (*static_cast<int (**)(const T*, const T*)>(compare))(static_cast<const T*>(a),
                                                                     static_cast<const T*>(b));
    }

    // Makes room for n more elements. The block grows also when the n items
    // would exactly fill it, by at least the grow-by step. The replaced block
    // is handed to the caller in *outgrown (null when none) to release.
    bool GrowFor(int n, T** outgrown)
    {
        if (static_cast<long long>(count) + n < capacity)
            return true;
        const long long grown = static_cast<long long>(capacity) + (growBy > n ? growBy : n);
        if (grown > INT_MAX)
            return false;
        T* block = Allocate(static_cast<int>(grown));
        if (!block)
            return false;
        CopyElements(block, data, capacity);
        *outgrown = data;
        data = block;
        capacity = static_cast<int>(grown);
        return true;
    }

    int count = 0;
    T* data = nullptr;
    int capacity = 0;
    int growBy = 50;
};

// A gList of pointers that owns the objects they point to: clearing,
// resetting, removing and destroying delete the objects that leave the list.
// Null elements are skipped. Deleter says how an object is released
// (delete by default; a plain record allocated with malloc passes a deleter
// that frees it).
template <class T, class Deleter = std::default_delete<std::remove_pointer_t<T>>> class gObjectList : public gList<T>
{
    static_assert(std::is_pointer<T>::value, "gObjectList holds pointers");

public:
    gObjectList() = default;
    ~gObjectList() override
    {
        DeleteAll();
    }

    void Clear() override
    {
        DeleteAll();
        gList<T>::Clear();
    }

    int Remove(int index, int n) override
    {
        if (index < 0 || n < 0)
            return -1;
        const long long end = static_cast<long long>(index) + n;
        for (int i = index; i < end && i < this->GetCount(); ++i)
            DeleteItem(i);
        return gList<T>::Remove(index, n);
    }

    // Deletes the object at index (trusted) and leaves a null element there.
    void DeleteItem(int index)
    {
        T* slot = this->Item(index);
        if (*slot)
        {
            Deleter()(*slot);
            *slot = nullptr;
        }
    }

private:
    void DeleteAll()
    {
        for (int i = 0; i < this->GetCount(); ++i)
            DeleteItem(i);
    }
};

#endif
