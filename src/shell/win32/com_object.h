#pragma once
// IUnknown for a COM object of one interface made in C++: the object
// answers for IUnknown and `Interface`, counts its references across
// threads and deletes itself with the last. `Base` is the class it derives
// from, `Interface` itself unless a class between them supplies some of the
// interface's methods.
#include <windows.h>

#include <atomic>

namespace fennic::shell::win32 {

template <typename Interface, typename Base = Interface>
class ComObject : public Base {
public:
    virtual ~ComObject() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(Interface)) {
            *out = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<ULONG> references_{1};
};

}  // namespace fennic::shell::win32
