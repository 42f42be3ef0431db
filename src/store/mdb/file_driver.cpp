#include <memory>

#include "store/driver.h"
#include "store/errors.h"
#include "store/mdb/collation.h"
#include "store/mdb/executor.h"
#include "store/mdb/jet_file.h"
#include "store/mdb/statement.h"
#include "store/mdb/wine_path.h"
#include "store/wine_prefix.h"

namespace store {

namespace {

using mdb::JetFile;
using mdb::JetTable;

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

class FilePreparedStatement : public PreparedStatement {
public:
    FilePreparedStatement(std::shared_ptr<JetFile> file, const std::string& sql)
        : file_(std::move(file)), statement_(mdb::parseStatement(sql)),
          table_(&file_->table(statement_.table)) {
        const auto& columns = table_->columns();
        if (statement_.allColumns) {
            for (std::size_t i = 0; i < columns.size(); ++i)
                plan_.output.push_back(i);
        } else {
            for (const auto& name : statement_.columns)
                plan_.output.push_back(column(name));
        }
        for (const auto& c : statement_.where) {
            const std::size_t index = column(c.column);
            const Value probe = c.operand.isParameter() ? Value(std::int64_t{0}) : c.operand.literal;
            if (!mdb::comparable(columns[index].type, probe))
                throw EDBEngineError("Data type mismatch in criteria expression: column '" +
                                     columns[index].name + "' of table '" + table_->name() +
                                     "' holds " + typeName(columns[index].type) +
                                     (c.operand.isParameter()
                                          ? ", the parameter :" + c.operand.parameter +
                                                " takes an integer."
                                          : std::string(probe.isText() ? ", compared with a text."
                                                                       : ", compared with a number.")));
            plan_.filters.push_back(mdb::Filter{index, c.operand.literal});
        }
        if (statement_.orderBy) {
            plan_.orderColumn = column(statement_.orderBy->column);
            plan_.descending = statement_.orderBy->descending;
        }
        for (std::size_t i : plan_.output)
            result_.push_back(ResultColumn{columns[i].name, columns[i].type});
    }

    std::vector<std::string> parameterNames() const override { return statement_.parameterNames(); }

    ResultSet execute(const ParamValues& params) override {
        mdb::Plan plan = plan_;
        for (std::size_t i = 0; i < statement_.where.size(); ++i) {
            const auto& operand = statement_.where[i].operand;
            if (!operand.isParameter())
                continue;
            auto it = params.find(operand.parameter);
            if (it == params.end())
                throw EDBEngineError("No value given for the parameter :" + operand.parameter +
                                     " of the statement on table '" + table_->name() + "'.");
            plan.filters[i].value = Value(it->second);
        }
        ResultSet rs;
        rs.columns = result_;
        auto rows = table_->scan();
        rs.rows = mdb::runPlan(plan, *rows);
        return rs;
    }

private:
    std::size_t column(const std::string& name) const {
        if (auto index = table_->findColumn(name))
            return *index;
        throw EDBEngineError("Column '" + name + "' does not exist in table '" + table_->name() +
                             "'.");
    }

    std::shared_ptr<JetFile> file_;
    mdb::Statement statement_;
    JetTable* table_;
    mdb::Plan plan_;
    std::vector<ResultColumn> result_;
};

class FileDriver : public Driver {
public:
    explicit FileDriver(std::shared_ptr<JetFile> file) : file_(std::move(file)) {}

    std::unique_ptr<PreparedStatement> prepare(const std::string& sql) override {
        return std::make_unique<FilePreparedStatement>(file_, sql);
    }

private:
    std::shared_ptr<JetFile> file_;
};

}  // namespace

std::unique_ptr<Driver> openFileDriver(const ConnectionParams& params) {
    const std::string path = paramValue(params, "DATABASE NAME");
    if (path.empty())
        throw EDBEngineError("Cannot open the mail store file: no DATABASE NAME was given.");
    const std::string host = mdb::resolveWinePath(path, winePrefixDir());
    return std::make_unique<FileDriver>(std::make_shared<JetFile>(host, path));
}

}  // namespace store
