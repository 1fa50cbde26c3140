// An opened object of a drawing held by a handle that closes it when it goes, so that no
// way out of a function leaves it open.
#pragma once

#include <utility>

#include "velhost/dbase.h"

#pragma GCC visibility push(default)

template <class T = AcDbObject>
class VelOpened {
public:
    VelOpened() = default;
    // Takes over an object already opened (null: none).
    explicit VelOpened(T* object) : object_(object) {}
    // Opens the object of `id` as acdbOpenObject does; status() says how that went.
    VelOpened(AcDbObjectId id, AcDb::OpenMode mode) : status_(acdbOpenObject(object_, id, mode)) {}
    ~VelOpened() { reset(); }
    VelOpened(VelOpened&& other) noexcept : object_(std::exchange(other.object_, nullptr)), status_(other.status_) {}
    VelOpened& operator=(VelOpened&& other) noexcept
    {
        if (this != &other) {
            reset(std::exchange(other.object_, nullptr));
            status_ = other.status_;
        }
        return *this;
    }
    VelOpened(const VelOpened&) = delete;
    VelOpened& operator=(const VelOpened&) = delete;

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // What the opening by id answered; eOk for an object handed over.
    Acad::ErrorStatus status() const { return status_; }
    // Closes the object held now, if any, and holds `object` instead.
    void reset(T* object = nullptr)
    {
        if (object_ != nullptr)
            object_->close();
        object_ = object;
    }

private:
    T* object_ = nullptr;
    Acad::ErrorStatus status_ = Acad::eOk;
};

#pragma GCC visibility pop
