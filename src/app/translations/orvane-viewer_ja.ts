<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP" sourcelanguage="en_US">
<context>
    <name>Window</name>
    <message>
        <source>&amp;File</source>
        <translation>ファイル(&amp;F)</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>終了(&amp;X)</translation>
    </message>
    <message>
        <source>&amp;Open Mail Store...</source>
        <translation>メールストアを開く(&amp;O)...</translation>
    </message>
    <message>
        <source>&amp;Recent Stores</source>
        <translation>最近開いたストア(&amp;R)</translation>
    </message>
    <message>
        <source>&amp;Print...</source>
        <translation>印刷(&amp;P)...</translation>
    </message>
    <message>
        <source>Export as P&amp;DF...</source>
        <translation>PDF に書き出す(&amp;D)...</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>表示(&amp;V)</translation>
    </message>
    <message>
        <source>Increace &amp;Font</source>
        <translation>文字を大きく(&amp;F)</translation>
    </message>
    <message>
        <source>Decrease Fon&amp;t</source>
        <translation>文字を小さく(&amp;T)</translation>
    </message>
    <message>
        <source>Headers: All</source>
        <translation>ヘッダー: すべて</translation>
    </message>
    <message>
        <source>Headers: Normal</source>
        <translation>ヘッダー: 標準</translation>
    </message>
    <message>
        <source>Headers: Brief</source>
        <translation>ヘッダー: 簡略</translation>
    </message>
    <message>
        <source>Wra&amp;p Long Lines</source>
        <translation>長い行を折り返す(&amp;P)</translation>
    </message>
    <message>
        <source>&amp;Decode MIME</source>
        <translation>MIME をデコード(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>ヘルプ(&amp;H)</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>バージョン情報(&amp;A)...</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>編集(&amp;E)</translation>
    </message>
    <message>
        <source>Find in Mail Store…</source>
        <translation>メールストアを検索…</translation>
    </message>
    <message>
        <source>Export &amp;Folder…</source>
        <translation>フォルダを書き出す(&amp;F)…</translation>
    </message>
    <message>
        <source>Export &amp;All Folders…</source>
        <translation>すべてのフォルダを書き出す(&amp;A)…</translation>
    </message>
    <message>
        <source>&amp;Save Message As…</source>
        <translation>メッセージを保存(&amp;S)…</translation>
    </message>
    <message>
        <source>Number of Messages</source>
        <translation>メッセージ数</translation>
    </message>
    <message>
        <source>Total messages: %1    Unread messages: %2</source>
        <translation>メッセージ: %1    未読: %2</translation>
    </message>
    <message>
        <source>Total messages: %1 of %2    Unread messages: %3</source>
        <translation>メッセージ: %1 / %2    未読: %3</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>件名</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>日時</translation>
    </message>
    <message>
        <source>UserID</source>
        <translation>ユーザー ID</translation>
    </message>
    <message>
        <source>UserName</source>
        <translation>差出人</translation>
    </message>
    <message>
        <source>IsRead</source>
        <translation>既読</translation>
    </message>
    <message>
        <source>Attachments:</source>
        <translation>添付ファイル:</translation>
    </message>
    <message>
        <source>Save Attachment…</source>
        <translation>添付ファイルを保存…</translation>
    </message>
    <message>
        <source>Messages</source>
        <translation>メッセージ一覧</translation>
    </message>
    <message>
        <source>Message source</source>
        <translation>メッセージのソース</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>フォルダ</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>メッセージ</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>終了</translation>
    </message>
    <message>
        <source>Filter messages</source>
        <translation>メッセージの絞り込み</translation>
    </message>
    <message>
        <source>Divider between the messages and the text</source>
        <translation>一覧と本文の境目</translation>
    </message>
    <message>
        <source>Attachments</source>
        <translation>添付ファイル</translation>
    </message>
    <message>
        <source>Save attachment</source>
        <translation>添付ファイルを保存</translation>
    </message>
    <message>
        <source>Filter by subject or sender</source>
        <translation>件名か差出人で絞り込み</translation>
    </message>
    <message>
        <source>Connecting database: %1...</source>
        <translation>データベースに接続しています: %1...</translation>
    </message>
    <message>
        <source>Cannot connect to %1.</source>
        <translation>%1 に接続できません。</translation>
    </message>
    <message>
        <source> Create ODBC DSN named &quot;OrvaneCabData&quot;.</source>
        <translation> ODBC データソース &quot;OrvaneCabData&quot; を作成してください。</translation>
    </message>
    <message>
        <source> The DB version is %1.</source>
        <translation> データベースのバージョンは %1 です。</translation>
    </message>
    <message>
        <source>No mail store could be opened.</source>
        <translation>メールストアを開けませんでした。</translation>
    </message>
    <message>
        <source>What was tried:</source>
        <translation>試したこと:</translation>
    </message>
    <message>
        <source>- ORVANE MANAGER's registry in the Wine prefix %1 names no mail store directory (the value DatabaseDir).</source>
        <translation>- Wine プレフィックス %1 の ORVANE MANAGER のレジストリにメールストアのフォルダ (値 DatabaseDir) がありません。</translation>
    </message>
    <message>
        <source>What to do:</source>
        <translation>対処:</translation>
    </message>
    <message>
        <source>- If ORVANE MANAGER runs in another Wine prefix, set WINEPREFIX to it (or start the viewer with --prefix DIR).</source>
        <translation>- ORVANE MANAGER が別の Wine プレフィックスにあるときは、WINEPREFIX にそれを設定してください (または --prefix DIR を付けて起動してください)。</translation>
    </message>
    <message>
        <source>- Open a mail store file with File &gt; Open Mail Store... (Ctrl+O).</source>
        <translation>- [ファイル] &gt; [メールストアを開く] (Ctrl+O) でメールストアのファイルを開いてください。</translation>
    </message>
    <message>
        <source>- Or create an ODBC data source named &quot;OrvaneCabData&quot; for the mail store.</source>
        <translation>- または、メールストアの ODBC データソース &quot;OrvaneCabData&quot; を作成してください。</translation>
    </message>
    <message>
        <source>Open Mail Store</source>
        <translation>メールストアを開く</translation>
    </message>
    <message>
        <source>Mail stores (*.mdb *.MDB);;All files (*)</source>
        <translation>メールストア (*.mdb *.MDB);;すべてのファイル (*)</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>印刷</translation>
    </message>
    <message>
        <source>Export as PDF</source>
        <translation>PDF に書き出す</translation>
    </message>
    <message>
        <source>PDF documents (*.pdf)</source>
        <translation>PDF 文書 (*.pdf)</translation>
    </message>
    <message>
        <source>Read-only mail store viewer</source>
        <translation>読み取り専用のメールストアビューア</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>書き出し</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>形式</translation>
    </message>
    <message>
        <source>Maildir (a folder tree for mail programs and servers)</source>
        <translation>Maildir (メールプログラムやサーバー向けのフォルダーツリー)</translation>
    </message>
    <message>
        <source>mbox (one file per folder)</source>
        <translation>mbox (フォルダーごとに 1 ファイル)</translation>
    </message>
    <message>
        <source>.eml (one file per message)</source>
        <translation>.eml (メッセージごとに 1 ファイル)</translation>
    </message>
    <message>
        <source>&amp;Format:</source>
        <translation>形式(&amp;F):</translation>
    </message>
    <message>
        <source>Target folder</source>
        <translation>書き出し先フォルダー</translation>
    </message>
    <message>
        <source>&amp;Browse…</source>
        <translation>参照(&amp;B)…</translation>
    </message>
    <message>
        <source>&amp;Target folder:</source>
        <translation>書き出し先フォルダー(&amp;T):</translation>
    </message>
    <message>
        <source>When files exist</source>
        <translation>ファイルが既にあるとき</translation>
    </message>
    <message>
        <source>Stop and leave them alone</source>
        <translation>中止してそのままにする</translation>
    </message>
    <message>
        <source>Add only what is missing</source>
        <translation>足りないものだけ追加する</translation>
    </message>
    <message>
        <source>Replace them</source>
        <translation>置き換える</translation>
    </message>
    <message>
        <source>&amp;When files exist:</source>
        <translation>ファイルが既にあるとき(&amp;W):</translation>
    </message>
    <message>
        <source>&amp;Export</source>
        <translation>書き出し(&amp;E)</translation>
    </message>
    <message>
        <source>Export every folder of the cabinet.</source>
        <translation>キャビネットのすべてのフォルダーを書き出します。</translation>
    </message>
    <message>
        <source>Export the folder &quot;%1&quot;.</source>
        <translation>フォルダー「%1」を書き出します。</translation>
    </message>
    <message>
        <source>Sender</source>
        <translation>差出人</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>本文</translation>
    </message>
    <message>
        <source>Find in Mail Store</source>
        <translation>メールストアを検索</translation>
    </message>
    <message>
        <source>Search for</source>
        <translation>検索する語句</translation>
    </message>
    <message>
        <source>&amp;Find</source>
        <translation>検索(&amp;F)</translation>
    </message>
    <message>
        <source>Messages found</source>
        <translation>見つかったメッセージ</translation>
    </message>
    <message>
        <source>&amp;Go to Message</source>
        <translation>メッセージへ移動(&amp;G)</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
    <message>
        <source>Type what to look for.</source>
        <translation>検索する語句を入力してください。</translation>
    </message>
    <message>
        <source>More than %1 messages found.</source>
        <translation>%1 件を超えるメッセージが見つかりました。</translation>
    </message>
    <message>
        <source>1 message found.</source>
        <translation>1 件のメッセージが見つかりました。</translation>
    </message>
    <message>
        <source>%1 messages found.</source>
        <translation>%1 件のメッセージが見つかりました。</translation>
    </message>
    <message>
        <source> The newest %1 are listed.</source>
        <translation> 新しいものから %1 件を表示しています。</translation>
    </message>
    <message>
        <source>Words, &quot;a phrase&quot;, from:, subject:, folder:, unread:yes, after:/before:YYYY-MM-DD</source>
        <translation>語句、&quot;フレーズ&quot;、from:、subject:、folder:、unread:yes、after:/before:YYYY-MM-DD</translation>
    </message>
    <message>
        <source>Save Attachment</source>
        <translation>添付ファイルの保存</translation>
    </message>
    <message>
        <source>The attachment could not be saved as %1: %2</source>
        <translation>添付ファイルを %1 として保存できませんでした: %2</translation>
    </message>
    <message>
        <source>Save Message As</source>
        <translation>メッセージを保存</translation>
    </message>
    <message>
        <source>Mail messages (*.eml)</source>
        <translation>メールメッセージ (*.eml)</translation>
    </message>
    <message>
        <source>Exporting</source>
        <translation>書き出し中</translation>
    </message>
    <message>
        <source>Reading the folders…</source>
        <translation>フォルダーを読み込んでいます…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>Cancelling…</source>
        <translation>取り消しています…</translation>
    </message>
    <message>
        <source>%1 of %2 messages, %3 MB written</source>
        <translation>%1 / %2 件のメッセージ、%3 MB 書き出し済み</translation>
    </message>
    <message>
        <source>Exported %1 messages to %2.</source>
        <translation>%1 件のメッセージを %2 に書き出しました。</translation>
    </message>
    <message>
        <source>The export was cancelled.</source>
        <translation>書き出しを取り消しました。</translation>
    </message>
    <message>
        <source>The export stopped: %1</source>
        <translation>書き出しが止まりました: %1</translation>
    </message>
    <message>
        <source>Exported %1 messages to %2; %3 could not be read.</source>
        <translation>%1 件のメッセージを %2 に書き出しました。%3 件は読み取れませんでした。</translation>
    </message>
    <message>
        <source>%1 messages were there already.</source>
        <translation>%1 件のメッセージは既にありました。</translation>
    </message>
    <message>
        <source>%1 written, %2 not written. Every file written is complete; export again with &quot;Add only what is missing&quot; to finish.</source>
        <translation>%1 件を書き出し、%2 件は書き出していません。書き出したファイルはどれも完全です。「足りないものだけ追加する」でもう一度書き出すと完了します。</translation>
    </message>
    <message>
        <source>Folder &quot;%1&quot; was written as &quot;%2&quot;.</source>
        <translation>フォルダー「%1」は「%2」として書き出しました。</translation>
    </message>
    <message>
        <source>Message %1 (%2): %3</source>
        <translation>メッセージ %1 (%2): %3</translation>
    </message>
    <message>
        <source>Search index</source>
        <translation>検索インデックス</translation>
    </message>
    <message>
        <source>Indexing for search: %1 of %2 messages</source>
        <translation>検索インデックスを作成しています: %1 / %2 件</translation>
    </message>
    <message>
        <source>Search index: %1</source>
        <translation>検索インデックス: %1</translation>
    </message>
    <message>
        <source> The index is still being built (%1 of %2 messages); these are the messages indexed so far.</source>
        <translation> インデックスはまだ作成中です (%1 / %2 件)。これまでに登録されたメッセージを表示しています。</translation>
    </message>
    <message>
        <source> The index is still being built; these are the messages indexed so far.</source>
        <translation> インデックスはまだ作成中です。これまでに登録されたメッセージを表示しています。</translation>
    </message>
    <message>
        <source>unread: takes yes or no, not &quot;%1&quot;</source>
        <translation>unread: には yes か no を指定してください (「%1」は使えません)</translation>
    </message>
    <message>
        <source>%1: takes a date as YYYY-MM-DD, not &quot;%2&quot;</source>
        <translation>%1: には日付を YYYY-MM-DD の形で指定してください (「%2」は使えません)</translation>
    </message>
    <message>
        <source>The message is in another folder named &quot;%1&quot;; the folder box chooses the first folder of a name.</source>
        <translation>メッセージは同じ名前の別のフォルダー「%1」にあります。フォルダー欄では同じ名前の最初のフォルダーが選ばれます。</translation>
    </message>
    <message>
        <source>The message is no longer in the folder &quot;%1&quot;.</source>
        <translation>メッセージはもうフォルダー「%1」にありません。</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 バイト</translation>
    </message>
    <message>
        <source>version %1</source>
        <translation>バージョン %1</translation>
    </message>
    <message>
        <source>An unexpected error stopped the command.</source>
        <translation>予期しないエラーでコマンドが止まりました。</translation>
    </message>
    <message>
        <source>the settings file %1 is damaged; it is ignored (start with --reset-settings to replace it)</source>
        <translation>設定ファイル %1 は壊れているため使いません (置き換えるには --reset-settings を付けて起動してください)</translation>
    </message>
    <message>
        <source>the settings file %1 is of a newer version (%2); it is ignored and left as it is</source>
        <translation>設定ファイル %1 は新しい版 (%2) のものです。使わずにそのままにします</translation>
    </message>
    <message>
        <source>the settings cannot be written to %1</source>
        <translation>設定を %1 に書き込めません</translation>
    </message>
    <message>
        <source>%1 exists already: give --force to replace it or --resume to add what is missing</source>
        <translation>%1 は既にあります。「ファイルが既にあるとき」で「置き換える」か「足りないものだけ追加する」を選んでください。</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>閉じる(&amp;C)</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>ヘルプ</translation>
    </message>
    <message>
        <source>Help text</source>
        <translation>ヘルプの本文</translation>
    </message>
    <message>
        <source>Close help</source>
        <translation>ヘルプを閉じる</translation>
    </message>
    <message>
        <source>it is a directory</source>
        <translation>フォルダーです</translation>
    </message>
    <message>
        <source>it is larger than %1 MiB</source>
        <translation>%1 MiB より大きいファイルです</translation>
    </message>
    <message>
        <source>Help - %1</source>
        <translation>ヘルプ - %1</translation>
    </message>
    <message>
        <source>Cannot open the help file %1: %2.</source>
        <translation>ヘルプファイル %1 を開けません: %2。</translation>
    </message>
    <message>
        <source>the search index could not be brought up to date: %1</source>
        <translation>検索インデックスを最新にできませんでした: %1</translation>
    </message>
</context>
</TS>
