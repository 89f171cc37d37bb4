// Singly linked lists whose nodes come from a pool: the event list and the
// tape's block list. Nodes are taken from the system in blocks of 128 and
// never given back to it, so a running emulation allocates no list nodes.
#include <new>

#include "machine/machine.h"
#include "machine/machine_internal.h"

namespace {

constexpr int node_block_size = 128;

struct {
    list_node *free_nodes = nullptr;  // chained through next
    size_t allocated = 0;
} node_pool;

// A node from the pool; a new block is chained in when the pool is empty.
// Null only when the system has no memory left.
list_node *node_take() {
    if (node_pool.free_nodes == nullptr) {
        list_node *block = new (std::nothrow) list_node[node_block_size];
        if (block == nullptr) return nullptr;
        for (int i = 0; i < node_block_size; i++) {
            block[i].data = nullptr;
            block[i].next = i + 1 < node_block_size ? &block[i + 1] : nullptr;
        }
        node_pool.free_nodes = block;
        node_pool.allocated += node_block_size;
    }
    list_node *node = node_pool.free_nodes;
    node_pool.free_nodes = node->next;
    node->next = nullptr;
    return node;
}

void node_give_back(list_node *node) {
    node->data = nullptr;
    node->next = node_pool.free_nodes;
    node_pool.free_nodes = node;
}

int answer_after(const void *, const void *) {
    return 1;
}

}  // namespace

list_node *node_list_insert_ordered(list_node *list, void *data, list_compare compare) {
    if (compare == nullptr) return list;
    list_node *node = node_take();
    if (node == nullptr) return list;
    node->data = data;
    list_node **link = &list;
    while (*link != nullptr && compare(data, (*link)->data) > 0) link = &(*link)->next;
    node->next = *link;
    *link = node;
    return list;
}

list_node *node_list_append(list_node *list, void *data) {
    return node_list_insert_ordered(list, data, answer_after);
}

list_node *node_list_remove(list_node *list, void *data) {
    for (list_node **link = &list; *link != nullptr; link = &(*link)->next) {
        if ((*link)->data == data) {
            list_node *node = *link;
            *link = node->next;
            node_give_back(node);
            break;
        }
    }
    return list;
}

void node_list_for_each(list_node *list, list_visit function, void *user) {
    for (list_node *node = list; node != nullptr; node = node->next) function(node->data, user);
}

void node_list_release(list_node *list) {
    while (list != nullptr) {
        list_node *next = list->next;
        node_give_back(list);
        list = next;
    }
}

size_t node_pool_allocated() {
    return node_pool.allocated;
}

bool node_pool_reserve() {
    if (node_pool.free_nodes != nullptr) return true;
    list_node *node = node_take();
    if (node == nullptr) return false;
    node_give_back(node);
    return true;
}
