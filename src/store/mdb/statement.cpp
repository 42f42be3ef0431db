/*
 * Reads the text of a SELECT into a Statement, and lets one parsed Statement serve texts that
 * differ from it in integer literals alone. Parser works with one token of lookahead: its parsing
 * methods test token_, move on with advance(), and throw through fail() at the first mismatch.
 * statementShape() scans the raw text on its own, without tokens, and splits it into a key and the
 * integers taken out. ShapedStatement joins the two: it parses a text, checks that the parse's
 * integer conditions match the shape's literals, and with() then writes other literals into those
 * conditions.
 */
#include "store/mdb/statement.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "store/ascii.h"
#include "store/errors.h"
#include "store/statement_params.h"

namespace store::mdb {

namespace {

// Bracketed is kept apart from Word so that a name in brackets is never taken for a keyword or for
// True and False.
enum class TokenKind { Word, Bracketed, Number, String, Parameter, Symbol, End };

struct Token {
    // A token nobody filled in means the end of the text: advance() relies on this default when it
    // runs out of characters.
    TokenKind kind = TokenKind::End;
    std::string text;  // the word, the number's characters, the string's value, the symbol
    // Byte offset in the statement, from 0, of the token's first character.
    std::size_t position = 0;
};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
// Plain identifiers: ASCII letters, digits and '_', and any byte of a UTF-8 sequence, so that
// Japanese names need no brackets.
bool isWordStart(char c) {
    // Where char is signed, bytes from 0x80 up are negative, and without the cast the last test
    // would fail for them.
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u >= 0x80;
}
// A digit may go on a word but not start one, so text that begins with a digit reaches the number
// branch of advance().
bool isWordChar(char c) {
    return isWordStart(c) || isDigit(c);
}

// The place of the next quote, '[' or '=' in sql from i (its size when none), 16 bytes at a
// time where it can: most of a statement is none of them.
std::size_t nextQuoteBracketOrEquals(std::string_view sql, std::size_t i) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('\'');
    const __m128i bracket = _mm_set1_epi8('[');
    const __m128i equals = _mm_set1_epi8('=');
    // Only whole blocks of 16 are loaded, so nothing past the end is read. With 20 bytes, one
    // block is tested and the loop below takes the last four.
    while (i + 16 <= sql.size()) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sql.data() + i));
        // Bit k of found is set when byte k of the block matches, so the lowest set bit is the
        // first match. For the block "id = 7 AND x = 8" bits 3 and 13 are set, found is 8200, and
        // the count of trailing zeros gives 3.
        const int found = _mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, bracket)),
                         _mm_cmpeq_epi8(v, equals)));
        // The test for zero is needed as well as quick: __builtin_ctz has no defined result for 0.
        if (found != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(found)));
        i += 16;
    }
#endif
    // Takes the tail shorter than a block, or the whole text where SSE2 is not available.
    while (i < sql.size() && sql[i] != '\'' && sql[i] != '[' && sql[i] != '=')
        ++i;
    return i;
}

// The statement as a message shows it: white space runs as one space, long ones shortened.
std::string shown(std::string_view sql) {
    std::string out;
    bool space = false;
    for (char c : sql) {
        // Cut long statements at a character boundary.
        if (out.size() >= 200 && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            out += "...";
            break;
        }
        if (isSpace(c)) {
            // A run is only remembered here and written before the next visible character, so that
            // white space at either end of a short statement leaves nothing behind.
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// These words serve as names only in brackets. Without this check "SELECT FROM t" would take FROM
// for a column and fail later with a misleading message.
bool reservedWord(const std::string& word) {
    static const char* const keywords[] = {"SELECT", "FROM", "WHERE", "AND",  "ORDER",
                                           "BY",     "ASC",  "DESC",  "TRUE", "FALSE"};
    return std::any_of(std::begin(keywords), std::end(keywords),
                       [&](const char* k) { return ascii::equalsIgnoringCase(word, k); });
}

// One object reads one statement, and parse() is called once, as it uses up the tokens. sql_ is a
// view, so the text must outlive the parser.
class Parser {
  public:
    // A statement without a colon has no parameters to look for.
    explicit Parser(std::string_view sql)
        : sql_(sql),
          parameters_(sql.find(':') == std::string_view::npos ? std::vector<NamedParameter>{}
                                                              : namedParameters(sql)) {
        // parse() expects the first token to be loaded already. A text that starts with a bad
        // character therefore throws from the constructor.
        advance();
    }

    // The clauses are tried in their one fixed order, each optional one entered on its keyword. A
    // clause out of place is left over for the end check to refuse.
    Statement parse() {
        Statement st;
        expectKeyword("SELECT", "expected SELECT");
        if (isSymbol("*")) {
            st.allColumns = true;
            advance();
        } else {
            st.columns.push_back(identifier("expected a column name or * after SELECT"));
            while (isSymbol(",")) {
                advance();
                st.columns.push_back(identifier("expected a column name after ','"));
            }
        }
        expectKeyword("FROM", "expected FROM");
        st.table = identifier("expected a table name after FROM");
        if (isKeyword("WHERE")) {
            advance();
            st.where.push_back(condition());
            while (isKeyword("AND")) {
                advance();
                st.where.push_back(condition());
            }
        }
        if (isKeyword("ORDER")) {
            advance();
            expectKeyword("BY", "expected BY after ORDER");
            OrderBy order;
            order.column = identifier("expected a column name after ORDER BY");
            if (isKeyword("ASC")) {
                advance();
            } else if (isKeyword("DESC")) {
                order.descending = true;
                advance();
            }
            st.orderBy = order;
        }
        if (isSymbol(";"))
            advance();
        // Refuses whatever the grammar has no place for. In "ORDER BY a, b" the column a is read,
        // the comma remains as the current token, and the statement fails here.
        if (token_.kind != TokenKind::End)
            fail("expected the end of the statement");
        return st;
    }

  private:
    // Never returns, which is why identifier() and operand() need no value after calling it. The
    // position in the message counts from 1.
    [[noreturn]] void fail(const std::string& what) const {
        std::string found = token_.kind == TokenKind::End ? "the end of the statement"
                                                          : "'" + shown(token_.text) + "'";
        throw EDBEngineError("The statement \"" + shown(sql_) + "\" is not supported: " + what +
                             " (found " + found + " at position " +
                             std::to_string(token_.position + 1) + ").");
    }

    bool isKeyword(const char* keyword) const {
        return token_.kind == TokenKind::Word && ascii::equalsIgnoringCase(token_.text, keyword);
    }
    bool isSymbol(const char* symbol) const {
        return token_.kind == TokenKind::Symbol && token_.text == symbol;
    }
    void expectKeyword(const char* keyword, const char* what) {
        if (!isKeyword(keyword))
            fail(what);
        advance();
    }

    std::string identifier(const char* what) {
        if (token_.kind == TokenKind::Bracketed ||
            (token_.kind == TokenKind::Word && !reservedWord(token_.text))) {
            // Copied before advance(), which overwrites token_.
            std::string name = token_.text;
            advance();
            return name;
        }
        fail(what);
    }

    Condition condition() {
        Condition c;
        c.column = identifier("expected a column name in the WHERE clause");
        if (!isSymbol("="))
            fail("expected '=' after the column name (only equality is supported)");
        advance();
        c.operand = operand();
        return c;
    }

    // Fills one side of the Operand only: a literal leaves parameter empty, and that is how
    // isParameter() tells them apart. A column name on the right side, plain or in brackets, is
    // refused.
    Operand operand() {
        Operand op;
        switch (token_.kind) {
            case TokenKind::Parameter:
                op.parameter = token_.text;
                break;
            case TokenKind::String:
                op.literal = Value(token_.text);
                break;
            case TokenKind::Number:
                op.literal = number(token_.text);
                break;
            case TokenKind::Word:
                if (ascii::upper(token_.text) == "TRUE")
                    op.literal = Value(true);
                else if (ascii::upper(token_.text) == "FALSE")
                    op.literal = Value(false);
                else
                    fail("expected a number, a 'string', True, False or a :parameter after '='");
                break;
            default:
                fail("expected a number, a 'string', True, False or a :parameter after '='");
        }
        advance();
        return op;
    }

    // An integer that fits in 64 bits stays an integer; others and decimals are doubles.
    Value number(const std::string& text) const {
        if (text.find('.') == std::string::npos) {
            std::int64_t v = 0;
            // std::from_chars accepts a leading minus but not a plus, so the plus is stepped over.
            const char* first = text.data() + (text.front() == '+' ? 1 : 0);
            auto [end, ec] = std::from_chars(first, text.data() + text.size(), v);
            if (ec == std::errc() && end == text.data() + text.size())
                return Value(v);
        }
        // Reached by decimals and by integers out of range: 9223372036854775808, one more than the
        // largest 64-bit integer, becomes a double.
        return Value(std::strtod(text.c_str(), nullptr));
    }

    // Replaces token_ with the next token and leaves pos_ just behind it. The first character
    // alone chooses the branch; at the end of the text the token stays End, however often this is
    // called.
    void advance() {
        while (pos_ < sql_.size() && isSpace(sql_[pos_]))
            ++pos_;
        token_ = Token{};
        token_.position = pos_;
        if (pos_ >= sql_.size())
            return;
        const char c = sql_[pos_];
        if (isWordStart(c)) {
            const std::size_t start = pos_;
            while (pos_ < sql_.size() && isWordChar(sql_[pos_]))
                ++pos_;
            token_.kind = TokenKind::Word;
            token_.text = std::string(sql_.substr(start, pos_ - start));
        } else if (c == '[') {
            // The first ']' ends the name, as there is no way to write one inside it. Spaces
            // within are kept: [Order No] gives "Order No".
            const std::size_t close = sql_.find(']', pos_ + 1);
            token_.text = std::string(sql_.substr(
                pos_, close == std::string_view::npos ? std::string_view::npos : close - pos_ + 1));
            if (close == std::string_view::npos)
                fail("expected ']' to close the name");
            token_.kind = TokenKind::Bracketed;
            token_.text = std::string(sql_.substr(pos_ + 1, close - pos_ - 1));
            if (token_.text.empty())
                fail("expected a name inside the brackets");
            pos_ = close + 1;
        } else if (c == '\'') {
            std::string value;
            std::size_t i = pos_ + 1;
            for (;;) {
                if (i >= sql_.size()) {
                    token_.text = "'";
                    fail("expected ' to close the string");
                }
                if (sql_[i] == '\'') {
                    // Two quotes together stand for one and do not end the string, so 'it''s'
                    // gives it's. The bound on i + 1 lets a string end at the last byte of the
                    // statement.
                    if (i + 1 < sql_.size() && sql_[i + 1] == '\'') {
                        value += '\'';
                        i += 2;
                        continue;
                    }
                    break;
                }
                value += sql_[i++];
            }
            token_.kind = TokenKind::String;
            token_.text = value;
            pos_ = i + 1;
        } else if (isDigit(c) || c == '.' || c == '+' || c == '-') {
            const std::size_t start = pos_;
            std::size_t i = pos_;
            if (c == '+' || c == '-')
                ++i;
            // Counts the digits on both sides of the point, so that ".5" and "5." are numbers
            // while "-" and "." are not.
            std::size_t digits = 0;
            while (i < sql_.size() && isDigit(sql_[i]))
                ++i, ++digits;
            if (i < sql_.size() && sql_[i] == '.') {
                ++i;
                while (i < sql_.size() && isDigit(sql_[i]))
                    ++i, ++digits;
            }
            token_.text = std::string(sql_.substr(start, std::max<std::size_t>(i - start, 1)));
            if (digits == 0)
                fail("expected a number");
            // Without this check "1e5" would be split into the number 1 and the word e5.
            if (i < sql_.size() && isWordChar(sql_[i])) {
                token_.text = std::string(sql_.substr(start, i - start + 1));
                fail("expected a number (exponents and suffixes are not supported)");
            }
            token_.kind = TokenKind::Number;
            pos_ = i;
        } else if (c == ':') {
            // The parameters were located beforehand over the whole text; this colon begins one
            // only if an entry has its exact position. The entry's length counts the colon too,
            // since pos_ is moved on from there.
            const auto p =
                std::find_if(parameters_.begin(), parameters_.end(),
                             [&](const NamedParameter& n) { return n.position == pos_; });
            if (p == parameters_.end()) {
                token_.text = ":";
                fail("expected a parameter name after ':'");
            }
            token_.kind = TokenKind::Parameter;
            token_.text = p->name;
            pos_ += p->length;
        } else if (c == ',' || c == '*' || c == '=' || c == ';') {
            token_.kind = TokenKind::Symbol;
            token_.text = std::string(1, c);
            ++pos_;
        } else {
            token_.kind = TokenKind::Symbol;
            token_.text = std::string(1, c);
            fail("unexpected character");
        }
    }

    std::string_view sql_;
    std::vector<NamedParameter> parameters_;
    std::size_t pos_ = 0;
    Token token_;
};

}  // namespace

// A parameter used twice is listed once: for "a = :x AND b = :y AND c = :x" the result is x, y.
std::vector<std::string> Statement::parameterNames() const {
    std::vector<std::string> names;
    for (const auto& c : where)
        if (c.operand.isParameter() &&
            std::find(names.begin(), names.end(), c.operand.parameter) == names.end())
            names.push_back(c.operand.parameter);
    return names;
}

Statement parseStatement(std::string_view sql) {
    return Parser(sql).parse();
}

StatementShape statementShape(std::string_view sql) {
    StatementShape shape;
    statementShape(sql, shape);
    return shape;
}

// Copies the text in stretches, putting one marker byte in place of each integer taken out: "WHERE
// id = 42 AND n = 'x'" gives the key "WHERE id = \x01 AND n = 'x'" and the literals {42}. The rest
// is kept byte for byte, so texts that differ in spacing or letter case have different keys.
void statementShape(std::string_view sql, StatementShape& shape) {
    shape.key.clear();
    shape.literals.clear();
    // The key never outgrows the text, since each marker replaces at least one digit; one
    // reservation is enough.
    shape.key.reserve(sql.size());
    std::size_t copied = 0;    // sql up to here is in the key
    bool afterEquals = false;  // only white space since an '=' outside strings and brackets
    std::size_t i = 0;
    while (i < sql.size()) {
        if (!afterEquals) {
            // Most of a statement: nothing that starts a literal, a string or a name.
            i = nextQuoteBracketOrEquals(sql, i);
            // The stretch not yet copied is added after the loop.
            if (i == sql.size())
                break;
        }
        const char c = sql[i];
        if (c == '\'' || c == '[') {
            // A string ('' inside it is a quote, and leaves it and enters it again) or a name.
            const std::size_t close = sql.find(c == '[' ? ']' : '\'', i + 1);
            // An unclosed string or name takes the rest of the text, so nothing in it is mistaken
            // for a literal.
            i = close == std::string_view::npos ? sql.size() : close + 1;
            afterEquals = false;
            continue;
        }
        const bool sign = c == '+' || c == '-';
        // A sign counts only right before a digit; in "= - 5" it stays in the key and ends the
        // wait for a literal.
        if (afterEquals && (isDigit(c) || (sign && i + 1 < sql.size() && isDigit(sql[i + 1])))) {
            const std::size_t digits = sign ? i + 1 : i;
            std::size_t end = digits;
            while (end < sql.size() && isDigit(sql[end]))
                ++end;
            // False for "12.5" and "12a", whose leading digits are not a literal of their own.
            const bool whole = end == sql.size() || (sql[end] != '.' && !isWordChar(sql[end]));
            std::int64_t value = 0;
            // Any 18 digits stay below the 64-bit limit of about 9.22e18, so neither the
            // conversion nor the negation below can overflow.
            if (whole && end - digits <= 18 &&
                std::from_chars(sql.data() + digits, sql.data() + end, value).ec == std::errc()) {
                // The stretch ends before the sign, so "=5", "=+5" and "=-5" share one key and
                // differ in the literal alone.
                shape.key.append(sql.substr(copied, i - copied));
                shape.key += '\x01';  // no statement holds it outside a string
                shape.literals.push_back(c == '-' ? -value : value);
                i = copied = end;
                afterEquals = false;
                continue;
            }
        }
        // A number that stays in the key also comes through here: its first character clears
        // afterEquals, so its remaining digits are not tried again as a shorter literal.
        if (c == '=')
            afterEquals = true;
        else if (!isSpace(c))
            afterEquals = false;
        ++i;
    }
    // Adds what follows the last literal, or the whole text when none was taken out.
    shape.key.append(sql.substr(copied));
}

ShapedStatement::ShapedStatement(std::string_view sql, const StatementShape& shape)
    : statement_(parseStatement(sql)) {
    // Walks the conditions in statement order, the same order in which statementShape() meets the
    // literals, so that entry i of one list belongs to entry i of the other.
    for (std::size_t i = 0; i < statement_.where.size(); ++i) {
        const Operand& op = statement_.where[i].operand;
        if (!op.isParameter() && op.literal.isInteger())
            literalConditions_.push_back(i);
    }
    // The sizes are compared first because std::equal is given no end for the second list. In "a =
    // 5 AND b = 1234567890123456789" the parse has two integers but the shape only one, the other
    // having 19 digits, so the statement is not reusable.
    reusable_ = literalConditions_.size() == shape.literals.size() &&
                std::equal(literalConditions_.begin(), literalConditions_.end(),
                           shape.literals.begin(), [&](std::size_t c, std::int64_t v) {
                               return statement_.where[c].operand.literal.toInteger() == v;
                           });
}

// Works on a copy, so the parsed statement can be given out again. Call it only when reusable() is
// true, as otherwise the literals may not line up with the conditions. Surplus literals are
// ignored, and a condition without one keeps its parsed value.
Statement ShapedStatement::with(const std::vector<std::int64_t>& literals) const {
    Statement st = statement_;
    for (std::size_t i = 0; i < literalConditions_.size() && i < literals.size(); ++i)
        st.where[literalConditions_[i]].operand.literal = Value(literals[i]);
    return st;
}

}  // namespace store::mdb
