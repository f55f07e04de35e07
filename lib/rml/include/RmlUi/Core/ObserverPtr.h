/*
 * Observers and the observed object share one heap cell holding its address; the object's
 * destructor nulls that cell, which lives on until the last observer lets go.
 */
#pragma once
#include <memory>

namespace Rml {

// Weak pointer to an object that derives from EnableObserverPtr; it reads null
// once the object is destroyed.
template <typename T> class ObserverPtr {
public:
	ObserverPtr() = default;
	ObserverPtr(std::nullptr_t) {}
	explicit ObserverPtr(std::shared_ptr<T*> cell) : cell_(std::move(cell)) {}
	T* get() const { return cell_ ? *cell_ : nullptr; }
	T* operator->() const { return get(); }
	T& operator*() const { return *get(); }
	explicit operator bool() const { return get() != nullptr; }
	bool operator==(const ObserverPtr& o) const { return get() == o.get(); }
	bool operator==(const T* p) const { return get() == p; }
	void reset() { cell_.reset(); }

private:
	std::shared_ptr<T*> cell_;
};

template <typename T> class EnableObserverPtr {
public:
	ObserverPtr<T> GetObserverPtr() const {
		// Made on the first request and then reused, so an object never observed allocates no
		// cell.
		if (!cell_)
			cell_ = std::make_shared<T*>(static_cast<T*>(const_cast<EnableObserverPtr*>(this)));
		return ObserverPtr<T>(cell_);
	}

protected:
	EnableObserverPtr() = default;
	// A copy is a different object, so it starts without a cell; sharing one would let either's
	// destruction null the other's observers.
	EnableObserverPtr(const EnableObserverPtr&) {}
	EnableObserverPtr& operator=(const EnableObserverPtr&) { return *this; }
	~EnableObserverPtr() {
		if (cell_)
			*cell_ = nullptr;
	}

private:
	mutable std::shared_ptr<T*> cell_;
};

} // namespace Rml
