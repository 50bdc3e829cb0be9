// Element: the comparable base of formulas, atoms, nodes and sets.
// Set: a sorted singly-linked list without duplicates, used for every
// collection of the tableau construction and the loop search.
//
// A Set never owns its elements; destroying a set frees its cells and header
// only. All elements of one set are of one class.
#pragma once

struct Element {
  // Three-way compare with another element of the same class; 0 means "the
  // same element" for every set operation.
  virtual int compare(const Element* other) const = 0;

 protected:
  // Elements are never destroyed through the base class.
  ~Element() = default;
};

// One Set object is the header of a set (elem null, count = number of cells)
// and also each of its cells (elem = the element, count 0).
struct Set final : Element {
  Element* elem = nullptr;
  Set* next = nullptr;
  int count = 0;

  // A new empty header.
  static Set* empty() { return new Set(); }

  // Ordered insertion; an element comparing equal to a member is not added.
  // Returns this set so that insertions can be chained.
  Set* insert(Element* e);
  // 1 when some cell's element compares equal to e (full scan), else 0.
  int contains(const Element* e) const;
  // New header and cells holding the same elements in the same order.
  Set* copy() const;
  // Unlinks and frees the first cell holding e itself (identity, not equality).
  void remove(const Element* e);
  // Frees every cell and the header.
  void destroy();
  // Frees every cell; the header stays, empty.
  void clear();

  // By count, then element by element; the first nonzero element result.
  int compare(const Element* other) const override;

  Element* first() const { return next ? next->elem : nullptr; }
};

// Typed iteration over the elements of a set: for (Node* n : items<Node>(s)).
template <class T>
struct SetItems {
  struct Iter {
    const Set* cell;
    T* operator*() const { return static_cast<T*>(cell->elem); }
    Iter& operator++() {
      cell = cell->next;
      return *this;
    }
    bool operator!=(const Iter& o) const { return cell != o.cell; }
  };
  const Set* set;
  Iter begin() const { return Iter{set->next}; }
  Iter end() const { return Iter{nullptr}; }
};

template <class T>
SetItems<T> items(const Set* s) {
  return SetItems<T>{s};
}
