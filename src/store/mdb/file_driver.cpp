#include <ctime>
#include <memory>
#include <unordered_map>

#include "store/driver.h"
#include "store/errors.h"
#include "store/mdb/collation.h"
#include "store/mdb/executor.h"
#include "store/mdb/indexed_read.h"
#include "store/mdb/jet_file.h"
#include "store/mdb/statement.h"
#include "store/mdb/store_file.h"
#include "store/schema.h"
#include "store/wine/wine_path.h"
#include "store/wine/wine_prefix.h"

namespace store {

namespace {

using mdb::JetFile;
using mdb::JetTable;
using mdb::StoreFile;

const char* typeName(FieldType t) {
    switch (t) {
        case FieldType::Boolean:
            return "Yes/No";
        case FieldType::Integer:
            return "an integer";
        case FieldType::Double:
            return "a number";
        case FieldType::DateTime:
            return "a date";
        case FieldType::Text:
            return "text";
        case FieldType::Memo:
            return "a memo";
        case FieldType::Unknown:
            break;
    }
    return "binary data";
}

// Well under the time any write of the store takes.
constexpr std::int64_t kJustPreparedNs = 1'000'000;

std::int64_t monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// A statement's table and columns resolved in one reading of the file.
struct Binding {
    std::uint64_t generation = 0;  // the reading's (StoreFile::generation)
    JetTable* table = nullptr;
    mdb::Plan plan;
    std::vector<ResultColumn> result;
};

// The statements of a connection by shape (statementShape): one parsed statement for each, and
// the binding made last for it. Shared by the driver and its statements, on the thread that
// uses the connection.
struct Shapes {
    static constexpr std::size_t kMost = 32;
    struct Shape {
        std::shared_ptr<const mdb::ShapedStatement> statement;  // shared with its statements
        std::shared_ptr<const Binding> binding;                 // the last one made for it
    };
    std::unordered_map<std::string, Shape> known;
    mdb::StatementShape last;  // of the statement looked up last, its room kept

    // The known shape of sql (its shape in `last`), nullptr when none is.
    Shape* find(const std::string& sql) {
        mdb::statementShape(sql, last);
        const auto it = known.find(last.key);
        if (it == known.end() || it->second.statement->literalCount() != last.literals.size())
            return nullptr;
        return &it->second;
    }
};

class FilePreparedStatement : public PreparedStatement {
  public:
    // The statement of shaped's shape with these literals (none: shaped's own). With the
    // binding of a statement of the same shape (the same table and columns), made in the
    // reading that is current now, the statement is not resolved again.
    FilePreparedStatement(std::shared_ptr<StoreFile> store, std::shared_ptr<Shapes> shapes,
                          std::shared_ptr<const mdb::ShapedStatement> shaped,
                          const std::vector<std::int64_t>& literals,
                          const std::shared_ptr<const Binding>& sameShape)
        : store_(std::move(store)), shapes_(std::move(shapes)) {
        take(shaped, literals, sameShape);
    }

    const std::shared_ptr<const Binding>& binding() const { return binding_; }

    // Another statement of a known shape, made of this one as the driver would prepare it.
    bool becomes(const std::string& sql) override {
        Shapes::Shape* known = shapes_->find(sql);
        if (!known)
            return false;
        take(known->statement, shapes_->last.literals, known->binding);
        known->binding = binding_;
        return true;
    }

    std::vector<std::string> parameterNames() const override {
        return statement().parameterNames();
    }

    ResultSet execute(const ParamValues& params) override {
        ResultSet rs;
        executeInto(params, rs);
        return rs;
    }

    void executeInto(const ParamValues& params, ResultSet& rs) override {
        for (const auto& condition : statement().where) {
            const auto& operand = condition.operand;
            if (operand.isParameter() && params.find(operand.parameter) == params.end())
                throw EDBEngineError("No value given for the parameter :" + operand.parameter +
                                     " of the statement on table '" + table_->name() + "'.");
        }
        // The file as it is now (a new reading whenever its stamp changed or is too young to
        // trust), and this statement's table in it. Run at once after it was prepared, the
        // statement keeps the check its preparation made (one stat per statement).
        const bool justPrepared = executions_ == 0 &&
                                  binding_->generation == store_->generation() &&
                                  monotonicNs() - boundAt_ < kJustPreparedNs;
        if (!justPrepared) {
            std::shared_ptr<JetFile> file = store_->current();
            if (binding_->generation != store_->generation())
                bind(std::move(file));
        }
        fillPlan(params);
        if (const auto column = mdb::indexColumn(*table_, plan_))
            store_->offerIndex(*table_, *column);
        // A definition that moved on (rows added, removed or moved where the stamp did not show
        // it) makes a new reading. Reads through a row index skip that while the stamp is
        // settled and unchanged: each row they find is checked to hold its key.
        if (!(store_->kept() && mdb::readsThroughIndex(*table_, plan_)) &&
            !table_->definitionUnchanged()) {
            bind(store_->reopen());
            fillPlan(params);
        }
        rs.columns = binding_->result;
        // Lists of tables without memos come from the table decoded whole under this reading.
        const bool again = executions_++ > 0;
        if (auto picked = store_->decoded().select(*table_, plan_, again)) {
            rs.rows = std::move(*picked);
            return;
        }
        auto rows = mdb::readRows(*table_, plan_, store_->kept());
        if (!rows) {
            bind(store_->reopen());
            fillPlan(params);
            rs.columns = binding_->result;
            rows = mdb::readRows(*table_, plan_, false);
        }
        rs.rows = std::move(*rows);
        if (const auto column = mdb::indexColumn(*table_, plan_))
            store_->keepBuiltIndex(*table_, *column);
    }

  private:
    // Becomes shaped's statement with the literals, looking at the file as a new statement does.
    void take(const std::shared_ptr<const mdb::ShapedStatement>& shaped,
              const std::vector<std::int64_t>& literals,
              const std::shared_ptr<const Binding>& sameShape) {
        if (shaped_ != shaped)
            shaped_ = shaped;
        literals_.assign(literals.begin(), literals.end());
        executions_ = 0;
        std::shared_ptr<JetFile> file = store_->current();
        if (sameShape && sameShape->generation == store_->generation()) {
            if (binding_ != sameShape)
                use(sameShape);
            file_ = std::move(file);
        } else {
            bind(std::move(file));
        }
        boundAt_ = monotonicNs();
    }

    // A text column's size in characters: Jet4 keeps two bytes a character.
    static std::size_t textSize(const mdb::JetFile& file, const mdb::JetColumn& column) {
        if (column.type != FieldType::Text || column.column == nullptr ||
            column.column->col_size < 0)
            return 0;
        const auto bytes = static_cast<std::size_t>(column.column->col_size);
        return file.isJet3() ? bytes : bytes / 2;
    }

    // Resolves the statement's table and columns in this reading of the file.
    void bind(std::shared_ptr<JetFile> file) {
        const mdb::Statement& statement_ = statement();
        JetTable& table = file->table(statement_.table);
        const auto& columns = table.columns();
        mdb::Plan plan;
        if (statement_.allColumns) {
            for (std::size_t i = 0; i < columns.size(); ++i)
                plan.output.push_back(i);
        } else {
            for (const auto& name : statement_.columns)
                plan.output.push_back(column(table, name));
        }
        for (const auto& c : statement_.where) {
            const std::size_t index = column(table, c.column);
            const Value probe =
                c.operand.isParameter() ? Value(std::int64_t{0}) : c.operand.literal;
            if (!mdb::comparable(columns[index].type, probe))
                throw EDBEngineError(
                    "Data type mismatch in criteria expression: column '" + columns[index].name +
                    "' of table '" + table.name() + "' holds " + typeName(columns[index].type) +
                    (c.operand.isParameter()
                         ? ", the parameter :" + c.operand.parameter + " takes an integer."
                         : std::string(probe.isText() ? ", compared with a text."
                                                      : ", compared with a number.")));
            plan.filters.push_back(mdb::Filter{index, c.operand.literal});
        }
        if (statement_.orderBy) {
            plan.orderColumn = column(table, statement_.orderBy->column);
            plan.descending = statement_.orderBy->descending;
        }
        std::vector<ResultColumn> result;
        for (std::size_t i : plan.output)
            result.push_back(
                ResultColumn{columns[i].name, columns[i].type, textSize(*file, columns[i])});

        auto binding = std::make_shared<Binding>();
        binding->plan = std::move(plan);
        binding->result = std::move(result);
        binding->table = &table;
        binding->generation = store_->generation();
        use(std::move(binding));
        file_ = std::move(file);
    }

    void use(std::shared_ptr<const Binding> binding) {
        binding_ = std::move(binding);
        table_ = binding_->table;
    }

    // The binding's plan with the statement's literals and the parameters' values (each
    // parameter known to be given), in plan_ (its room kept from one run to the next).
    void fillPlan(const ParamValues& params) {
        mdb::Plan& plan = plan_;
        plan = binding_->plan;
        const auto& where = statement().where;
        const auto& filled = shaped_->literalConditions();
        std::size_t k = 0;  // the next of filled
        for (std::size_t i = 0; i < where.size(); ++i) {
            const auto& operand = where[i].operand;
            if (operand.isParameter()) {
                plan.filters[i].value = Value(params.find(operand.parameter)->second);
            } else if (k < filled.size() && filled[k] == i) {
                plan.filters[i].value =
                    k < literals_.size() ? Value(literals_[k]) : operand.literal;
                ++k;
            } else {
                plan.filters[i].value = operand.literal;
            }
        }
    }

    const mdb::Statement& statement() const { return shaped_->statement(); }

    static std::size_t column(const JetTable& table, const std::string& name) {
        if (auto index = table.findColumn(name))
            return *index;
        throw EDBEngineError("Column '" + name + "' does not exist in table '" + table.name() +
                             "'.");
    }

    std::shared_ptr<StoreFile> store_;
    std::shared_ptr<Shapes> shapes_;
    std::shared_ptr<const mdb::ShapedStatement> shaped_;
    std::vector<std::int64_t> literals_;
    mdb::Plan plan_;                 // of the last run
    std::shared_ptr<JetFile> file_;  // the reading table_ belongs to
    std::uint64_t executions_ = 0;
    std::int64_t boundAt_ = 0;
    std::shared_ptr<const Binding> binding_;
    JetTable* table_ = nullptr;  // binding_'s
};

class FileDriver : public Driver {
  public:
    explicit FileDriver(std::shared_ptr<StoreFile> store)
        : store_(std::move(store)), shapes_(std::make_shared<Shapes>()) {}

    // The viewer prepares a statement for every text it shows, the same but for the DataNo: a
    // statement of a shape seen before is neither parsed nor resolved again (and a query's
    // statement before becomes the next one: PreparedStatement::becomes).
    std::unique_ptr<PreparedStatement> prepare(const std::string& sql) override {
        Shapes::Shape* known = shapes_->find(sql);
        if (!known) {
            // Throws for a statement not supported.
            auto parsed = std::make_shared<const mdb::ShapedStatement>(sql, shapes_->last);
            if (!parsed->reusable())
                return std::make_unique<FilePreparedStatement>(
                    store_, shapes_, std::move(parsed), std::vector<std::int64_t>{}, nullptr);
            if (shapes_->known.size() >= Shapes::kMost)
                shapes_->known.clear();
            known = &shapes_->known
                         .insert_or_assign(shapes_->last.key, Shapes::Shape{std::move(parsed), {}})
                         .first->second;
        }
        // The shape's statement is shared, not copied: only the literals are this statement's.
        auto statement = std::make_unique<FilePreparedStatement>(
            store_, shapes_, known->statement, shapes_->last.literals, known->binding);
        known->binding = statement->binding();
        return statement;
    }

  private:
    std::shared_ptr<StoreFile> store_;
    std::shared_ptr<Shapes> shapes_;
};

}  // namespace

std::unique_ptr<Driver> openFileDriver(const ConnectionParams& params) {
    const std::string path = paramValue(params, "DATABASE NAME");
    if (path.empty())
        throw EDBEngineError("Cannot open the mail store file: no DATABASE NAME was given.");
    const std::string host = resolveWinePath(path, winePrefixDir());
    // The texts are looked up by DataNo: their indexes are built at once, off this thread,
    // unless the process asked for no work beside its statements.
    return std::make_unique<FileDriver>(std::make_shared<mdb::StoreFile>(
        host, path, backgroundWork() ? std::string(schema::kDataNo) : std::string()));
}

}  // namespace store
