#pragma once
// A unique_ptr for an object of a C library that is released by a function of its own
// (OpenSSL's X509_free, BIO_free_all, ...).

#include <memory>

namespace gp {

template <class T, void (*Free)(T*)> struct HandleDeleter {
    void operator()(T* p) const { Free(p); }
};
template <class T, void (*Free)(T*)> using Owned = std::unique_ptr<T, HandleDeleter<T, Free>>;

} // namespace gp
