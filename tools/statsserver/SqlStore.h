#pragma once
// The one implementation of StatsStore over any SQL database: the queries are written once, with
// ?1, ?2 ... placeholders, and each database supplies connections that run them.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "StatsStore.h"

namespace stats {

using SqlValue = std::variant<long long, std::string>;
// Every column as text (NULL reads as an empty string).
using SqlRows = std::vector<std::vector<std::string>>;

class SqlConnection {
public:
    virtual ~SqlConnection() = default;
    // Runs one statement with bound values (no request text is ever part of the SQL); rows, when given,
    // receives what it returns. False with error set when it fails.
    virtual bool Run(const std::string& sql, const std::vector<SqlValue>& params, SqlRows* rows,
                     std::string& error) = 0;
    // The statement that opens a read-only transaction that sees one snapshot.
    virtual const char* BeginSnapshot() const = 0;
};

// Connections handed to one thread at a time; Acquire waits while all are out.
class ConnectionPool {
public:
    class Lease {
    public:
        Lease(ConnectionPool& pool, std::unique_ptr<SqlConnection> c) : pool_(&pool), c_(std::move(c)) {}
        Lease(Lease&&) = default;
        ~Lease() {
            if (c_) pool_->Release(std::move(c_));
        }
        SqlConnection* operator->() const { return c_.get(); }
        SqlConnection& operator*() const { return *c_; }

    private:
        ConnectionPool* pool_;
        std::unique_ptr<SqlConnection> c_;
    };

    void Add(std::unique_ptr<SqlConnection> c) { Release(std::move(c)); }
    Lease Acquire() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !free_.empty(); });
        auto c = std::move(free_.back());
        free_.pop_back();
        return Lease(*this, std::move(c));
    }

private:
    void Release(std::unique_ptr<SqlConnection> c) {
        {
            std::lock_guard lock(mutex_);
            free_.push_back(std::move(c));
        }
        ready_.notify_one();
    }
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::unique_ptr<SqlConnection>> free_;
};

// Writers and readers come from separate pools, so building the page never holds a post.
std::unique_ptr<StatsStore> MakeSqlStore(std::unique_ptr<ConnectionPool> writers,
                                         std::unique_ptr<ConnectionPool> readers);

}  // namespace stats
