#pragma once
// The engine's small owning pointer: deletes what it holds when it goes out of
// scope, unless Release handed the object on.

template <class T> class gAutoDelete
{
public:
    explicit gAutoDelete(T* object = nullptr) : object(object)
    {
    }
    ~gAutoDelete()
    {
        delete object;
    }

    gAutoDelete(const gAutoDelete&) = delete;
    gAutoDelete& operator=(const gAutoDelete&) = delete;

    T* Get() const
    {
        return object;
    }
    T* operator->() const
    {
        return object;
    }

    // Forgets the object without deleting it and returns it.
    T* Release()
    {
        T* released = object;
        object = nullptr;
        return released;
    }

private:
    T* object;
};
