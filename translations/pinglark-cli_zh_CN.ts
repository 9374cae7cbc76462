<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>CliHelp</name>
    <message>
        <source>Usage: pinglark-cli hosts SUBCOMMAND [OPTION...] [ARGUMENT...]

Pins, shows and unpins the configured host names in the hosts file. Before every
change, the file&apos;s whole text is kept as a version, so that the change can be
undone.

Subcommands:
  write ADDRESS      pin ADDRESS for every configured host name
  show               show the line that pins each configured host name
  remove             unpin the configured host names
  history            list the versions kept, newest first
  undo               put back the text from before the last change
  restore VERSION    put back the text kept in a version

&apos;pinglark-cli hosts SUBCOMMAND --help&apos; describes a subcommand.
</source>
        <translation>用法：pinglark-cli hosts SUBCOMMAND [OPTION...] [ARGUMENT...]

在 Hosts 文件中写入、显示和移除所配置的主机名。每次修改之前，都会把文件的
完整内容保存为一个版本，以便撤销修改。

子命令：
  write ADDRESS      为每个配置的主机名写入 ADDRESS
  show               显示写入每个配置的主机名的那一行
  remove             移除配置的主机名
  history            列出保存的版本，最新的在前
  undo               恢复上一次修改之前的内容
  restore VERSION    恢复某个版本保存的内容

“pinglark-cli hosts SUBCOMMAND --help”介绍各个子命令。
</translation>
    </message>
    <message>
        <source>Usage: pinglark-cli hosts show [OPTION...]

Shows, for each configured host name, the address of the line that pins it (the
last line that names it, as &apos;hosts write&apos; finds it) and the line&apos;s number, or
that none does: &quot;HOST ADDRESS line N&quot; or &quot;HOST not pinned&quot;. With --check each
pinned address is probed as &apos;test&apos; probes (the --host name, not the pinned one)
and &quot;passed TIME&quot; or &quot;failed KIND&quot; is added.

Options:
      --check              probe the pinned addresses
      --hosts H1,H2        host names to show (setting saveHosts)
      --hosts-file PATH    hosts file to read (default %1)
      --json               print {&quot;hosts_file&quot;, &quot;hosts&quot;: [{&quot;host&quot;, &quot;address&quot;,
                           &quot;line&quot;, &quot;check&quot;: {&quot;passed&quot;, &quot;mean&quot;, &quot;kind&quot;,
                           &quot;message&quot;}}]}; address and line are null when unpinned
  With --check also:
</source>
        <translation>用法：pinglark-cli hosts show [OPTION...]

对每个配置的主机名，显示写入它的那一行（即包含它的最后一行，与“hosts write”
查找的方式相同）中的地址和行号，或者说明没有这样的行：“HOST ADDRESS 第 N 行”
或“HOST 未写入”。加上 --check 时，像“test”那样探测每个已写入的地址（使用
--host 的主机名，而不是写入的主机名），并附加“通过 TIME”或“失败 KIND”。

选项：
      --check              探测已写入的地址
      --hosts H1,H2        要显示的主机名（设置 saveHosts）
      --hosts-file PATH    要读取的 Hosts 文件（默认 %1）
      --json               输出 {&quot;hosts_file&quot;, &quot;hosts&quot;: [{&quot;host&quot;, &quot;address&quot;,
                           &quot;line&quot;, &quot;check&quot;: {&quot;passed&quot;, &quot;mean&quot;, &quot;kind&quot;,
                           &quot;message&quot;}}]}；未写入时 address 和 line 为 null
  与 --check 一起时还可使用：
</translation>
    </message>
    <message>
        <source>addresses probed</source>
        <translation>同时探测的地址数</translation>
    </message>
    <message>
        <source>setting test/num_workers</source>
        <translation>设置 test/num_workers</translation>
    </message>
    <message>
        <source>setting test/timeout</source>
        <translation>设置 test/timeout</translation>
    </message>
    <message>
        <source>      --repeat N           probes per address, 1 to 100 (default 1)
  -h, --help               show this help

Exit status: 0 when every host name is pinned (with --check: and every pinned
address passed), 1 otherwise, 2 on bad usage, 3 when the hosts file could not
be read.
</source>
        <translation>      --repeat N           每个地址的探测次数，1 到 100（默认 1）
  -h, --help               显示本帮助

退出状态：0 表示每个主机名都已写入（加 --check 时：且每个已写入的地址都通过），
其他情况为 1，2 表示用法有误，3 表示无法读取 Hosts 文件。
</translation>
    </message>
    <message>
        <source>Usage: pinglark-cli hosts remove [OPTION...]

Unpins the configured host names: each is taken out of every line that names it
(before any &quot;#&quot;), found as &apos;hosts write&apos; finds it. A line left without a host
name goes, with its comment; a line that names other hosts too keeps them. Every
other line stays as it was. Writing the file needs administrator (root) rights.

</source>
        <translation>用法：pinglark-cli hosts remove [OPTION...]

移除配置的主机名：从每一个包含它的行（只看“#”之前的部分，查找方式与
“hosts write”相同）中去掉它。去掉后不再含有主机名的行连同其注释一起删除；
还包含其他主机名的行保留它们。其余各行保持原样。写入文件需要管理员（root）
权限。

</translation>
    </message>
    <message>
        <source>
Options:
      --hosts H1,H2        host names to unpin (setting saveHosts)
      --hosts-file PATH    hosts file to edit (default %1)
  -h, --help               show this help

Exit status: 0 on success (also when no line named them), 2 for an invalid
host name, 3 when the file could not be written.
</source>
        <translation>
选项：
      --hosts H1,H2        要移除的主机名（设置 saveHosts）
      --hosts-file PATH    要编辑的 Hosts 文件（默认 %1）
  -h, --help               显示本帮助

退出状态：0 表示成功（没有行包含这些主机名时也是），2 表示主机名无效，3 表示
无法写入文件。
</translation>
    </message>
    <message>
        <source>Usage: pinglark-cli hosts undo [OPTION...]

Puts back the text the hosts file had before the last change that pinglark-cli or
Pinglark made to it, but only while the file is still exactly what that change
wrote. If anything else changed the file since, nothing is written: see the
versions with &apos;pinglark-cli hosts history&apos; and put one back with &apos;pinglark-cli
hosts restore VERSION --force&apos;. An undo is a change like any other: undo again
to take it back.

</source>
        <translation>用法：pinglark-cli hosts undo [OPTION...]

把 Hosts 文件恢复为 pinglark-cli 或 Pinglark 对它做的上一次修改之前的内容，
但仅限于文件仍与那次修改写入的结果完全一致时。如果此后有其他程序修改过文件，
则不写入任何内容：可用“pinglark-cli hosts history”查看各版本，用
“pinglark-cli hosts restore VERSION --force”恢复其中之一。撤销本身也是一次
修改：再撤销一次即可还原。

</translation>
    </message>
    <message>
        <source>
Options:
      --hosts-file PATH    hosts file to edit (default %1)
  -h, --help               show this help

Exit status: 0 on success, 2 on bad usage, 3 when there is nothing to undo,
the file changed since, or it could not be written.
</source>
        <translation>
选项：
      --hosts-file PATH    要编辑的 Hosts 文件（默认 %1）
  -h, --help               显示本帮助

退出状态：0 表示成功，2 表示用法有误，3 表示没有可撤销的修改、文件此后被修改过
或无法写入文件。
</translation>
    </message>
    <message>
        <source>Usage: pinglark-cli hosts restore [OPTION...] VERSION

Puts back the text kept in VERSION, the number &apos;pinglark-cli hosts history&apos;
shows: the whole file as it was before that change. Without --force this is
refused when the file is no longer exactly what the last change wrote, so that
an edit made since is never lost unasked; with --force the edited text is kept
as a version too, so the restore can itself be undone.

</source>
        <translation>用法：pinglark-cli hosts restore [OPTION...] VERSION

恢复 VERSION 中保存的内容，VERSION 是“pinglark-cli hosts history”列出的编号：
即那次修改之前的完整文件。不加 --force 时，如果文件已不再与上一次修改写入的
结果完全一致，则拒绝恢复，以免在未经询问的情况下丢失此后所做的编辑；加上
--force 时，编辑过的内容同样会保存为一个版本，因此恢复本身也可以撤销。

</translation>
    </message>
    <message>
        <source>
Options:
      --force              restore even though the file changed since
      --hosts-file PATH    hosts file to edit (default %1)
  -h, --help               show this help

Exit status: 0 on success, 2 on bad usage, 3 when there is no such version,
the file changed since (without --force), or it could not be written.
</source>
        <translation>
选项：
      --force              即使文件此后被修改过也恢复
      --hosts-file PATH    要编辑的 Hosts 文件（默认 %1）
  -h, --help               显示本帮助

退出状态：0 表示成功，2 表示用法有误，3 表示没有这个版本、文件此后被修改过
（不加 --force 时）或无法写入文件。
</translation>
    </message>
    <message>
        <source>addresses tested</source>
        <translation>同时测速的地址数</translation>
    </message>
    <message>
        <source>      --host NAME          host name for TLS (SNI and certificate) and the Host
                           header (setting test/host)
      --template URL       request template; &quot;{}&quot; stands for the address
                           (setting test/template)
      --workers N          %1 at the same time, 1 to 1024
                           (%2)
      --timeout SECONDS    time limit of one probe, 0.1 to 60 (%3)
      --ca-file FILE       also trust the CA certificates in this PEM file, for
                           example a private CA or a company&apos;s TLS-inspecting proxy
</source>
        <translation>      --host NAME          用于 TLS（SNI 和证书）以及 Host 请求头的主机名
                           （设置 test/host）
      --template URL       请求模板；“{}”代表地址（设置 test/template）
      --workers N          %1，1 到 1024（%2）
      --timeout SECONDS    一次探测的时间上限，0.1 到 60（%3）
      --ca-file FILE       同时信任这个 PEM 文件中的 CA 证书，例如私有 CA
                           或公司检查 TLS 的代理
</translation>
    </message>
    <message>
        <source>      --repeat N           probes per address, 1 to 100 (setting test/repeat)
      --keep-going         give every address all its probes, also after a
                           failure: an address passes when one probe answered,
                           shows its loss (failed/probes) and the mean of its
                           answers, and addresses are ordered by loss, then mean
      --csv                print the results in the program&apos;s CSV export format
                           (with --keep-going two more columns: failed, probes)
      --json               print results and failures as JSON: per probe its
                           seconds and phases (connect, tls, request), per address
                           mean, median, min, max and standard deviation of its
                           answers, failure kind, message and phase
      --write-hosts        pin the fastest address in the hosts file (not after
                           Ctrl-C)
      --hosts H1,H2        host names to pin (setting saveHosts)
      --hosts-file PATH    hosts file to edit (default %1)
</source>
        <translation>      --repeat N           每个地址的探测次数，1 到 100（设置 test/repeat）
      --keep-going         即使失败也让每个地址完成全部探测：一个地址只要有
                           一次探测应答即算通过，并显示其丢包（失败次数/探测
                           次数）和应答的平均时间；地址先按丢包、再按平均时间
                           排序
      --csv                以程序导出的 CSV 格式输出结果
                           （加 --keep-going 时多两列：failed、probes）
      --json               以 JSON 输出结果和失败：每次探测的秒数和各阶段
                           （connect、tls、request），每个地址应答的平均值、
                           中位数、最小值、最大值和标准差，失败的类型、消息
                           和阶段
      --write-hosts        把最快的地址写入 Hosts 文件（按 Ctrl-C 后不写入）
      --hosts H1,H2        要写入的主机名（设置 saveHosts）
      --hosts-file PATH    要编辑的 Hosts 文件（默认 %1）
</translation>
    </message>
    <message>
        <source>Usage: pinglark-cli test [OPTION...] [FILE|-]

Speed-tests addresses. Each address is probed --repeat times, with a pause of one
second after each success; every address that answered all its probes is printed
with its mean response time, fastest first, one per line (&quot;142.250.1.1 42ms&quot;).
Without FILE the built-in list is tested. &quot;-&quot; reads addresses from standard input
as they arrive, one per line, so that &apos;pinglark-cli scan&apos; can be piped in.

Options:
</source>
        <translation>用法：pinglark-cli test [OPTION...] [FILE|-]

对地址测速。每个地址探测 --repeat 次，每次成功后暂停一秒；每个全部探测都有
应答的地址连同其平均响应时间一起输出，最快的在前，每行一个
（“142.250.1.1 42ms”）。不给 FILE 时测试内置列表。“-”从标准输入逐行读取
陆续到来的地址，因此可以把“pinglark-cli scan”的输出用管道接入。

选项：
</translation>
    </message>
    <message>
        <source>  -h, --help               show this help

Exit status: 0 when an address passed, 1 when none did, 2 on bad usage or
input, 3 when the hosts file could not be written, 130 after Ctrl-C.
</source>
        <translation>  -h, --help               显示本帮助

退出状态：0 表示有地址通过，1 表示没有地址通过，2 表示用法或输入有误，3 表示
无法写入 Hosts 文件，130 表示被 Ctrl-C 中断。
</translation>
    </message>
    <message>
        <source>Usage: pinglark-cli scan [OPTION...] [RANGE...]

Scans IP ranges for addresses that answer the probe and prints each one as soon as
it is found, one per line. The scan stops after --limit answers (probes already
under way still finish, so a few more may be printed), at the end of the ranges, or
on Ctrl-C. Without RANGE the ranges enabled in the settings (scan/ranges) are
scanned.

RANGE is an address, optionally followed by &quot;/&quot; and a prefix length
(142.250.0.0/15, 2607:f8b0:4005:801::/112); IPv4 also takes a netmask
(/255.255.0.0) or host mask (/0.0.255.255). Host bits must be clear.

Options:
      --limit N            stop after N addresses have answered (default 35)
      --random             probe in randomised, interleaved order
</source>
        <translation>用法：pinglark-cli scan [OPTION...] [RANGE...]

扫描 IP 段，找出应答探测的地址，每找到一个就立即输出，每行一个。扫描在
--limit 个地址应答后停止（已在进行的探测仍会完成，因此可能多输出几个）、
IP 段扫描完毕时停止，或按 Ctrl-C 时停止。不给 RANGE 时扫描设置中启用的
IP 段（scan/ranges）。

RANGE 是一个地址，后面可以跟“/”和前缀长度（142.250.0.0/15、
2607:f8b0:4005:801::/112）；IPv4 也可以用子网掩码（/255.255.0.0）或主机掩码
（/0.0.255.255）。主机位必须为零。

选项：
      --limit N            N 个地址应答后停止（默认 35）
      --random             以随机、交错的顺序探测
</translation>
    </message>
    <message>
        <source>probes</source>
        <translation>同时进行的探测数</translation>
    </message>
    <message>
        <source>default 128</source>
        <translation>默认 128</translation>
    </message>
    <message>
        <source>default 1.5</source>
        <translation>默认 1.5</translation>
    </message>
    <message>
        <source>      --then-test          speed-test the addresses found and print as &apos;test&apos; does;
                           the test takes --workers and --timeout when given, else
                           the settings. After Ctrl-C during the scan no test runs
                           and the addresses found are printed with their scan time.
  With --then-test also:
</source>
        <translation>      --then-test          对找到的地址测速并像“test”那样输出；测速时使用
                           给出的 --workers 和 --timeout，否则使用设置。扫描中
                           按 Ctrl-C 后不再测速，找到的地址连同扫描时间一起
                           输出。
  与 --then-test 一起时还可使用：
</translation>
    </message>
    <message>
        <source>  -h, --help               show this help

Exit status: 0 when an address answered (with --then-test: passed), 1 when
none did, 2 on bad usage or an invalid range, 3 when the hosts file could
not be written, 130 after Ctrl-C.
</source>
        <translation>  -h, --help               显示本帮助

退出状态：0 表示有地址应答（加 --then-test 时：有地址通过），1 表示没有，2 表示
用法有误或 IP 段无效，3 表示无法写入 Hosts 文件，130 表示被 Ctrl-C 中断。
</translation>
    </message>
    <message>
        <source>Usage: pinglark-cli expand [OPTION...] RANGE...

Prints the addresses that &apos;pinglark-cli scan&apos; probes for these ranges, one per line,
in the order it probes them. In order, each network gives its addresses ascending,
without the first and last address of an IPv4 network up to /30 and without the
first address of an IPv6 network up to /126. Nothing is held in memory: a /8
streams straight through.

Options:
      --random             the randomised order of &apos;scan --random&apos;: networks are cut
                           into chunks (up to 256 addresses: whole; up to 131072:
                           /24 or /120 subnets; larger: 512 subnets), the rule above
                           applies to each chunk, and every pass takes the next
                           address of each chunk in a new random order
      --count N            stop after N addresses
  -h, --help               show this help

Exit status: 0 on success, 2 on bad usage or an invalid range, 130 after Ctrl-C.
</source>
        <translation>用法：pinglark-cli expand [OPTION...] RANGE...

按“pinglark-cli scan”探测的顺序，输出它为这些 IP 段探测的地址，每行一个。按
顺序时，每个网络的地址升序排列，不含 /30 及更小的 IPv4 网络的第一个和最后一个
地址，也不含 /126 及更小的 IPv6 网络的第一个地址。不在内存中保存任何地址：
一个 /8 也能直接流过。

选项：
      --random             “scan --random”的随机顺序：网络被切成块（不超过
                           256 个地址：整块；不超过 131072 个：/24 或 /120
                           子网；更大的：512 个子网），上述规则适用于每一块，
                           每一轮以新的随机顺序从每块中取下一个地址
      --count N            输出 N 个地址后停止
  -h, --help               显示本帮助

退出状态：0 表示成功，2 表示用法有误或 IP 段无效，130 表示被 Ctrl-C 中断。
</translation>
    </message>
    <message>
        <source>Usage: pinglark-cli import [OPTION...] URL
       pinglark-cli import --online NAME...

Downloads an address list (plain text, one address per line, gzip accepted) and
prints its distinct entries, one per line, sorted. The system&apos;s proxy settings
apply.

Options:
      --online             fetch the program&apos;s online lists named by NAME:
                           %1
                           (several names are merged; each list is fetched through
                           its mirror, and directly when that fails; when a list
                           fails both ways nothing is printed)
  -h, --help               show this help

Exit status: 0 on success, 1 when a download failed, 2 on bad usage.
</source>
        <translation>用法：pinglark-cli import [OPTION...] URL
      pinglark-cli import --online NAME...

下载地址列表（纯文本，每行一个地址，接受 gzip），去重排序后输出，每行一条。
使用系统的代理设置。

选项：
      --online             获取程序中名为 NAME 的在线地址库：
                           %1
                           （多个名称会合并；每个地址库先通过其镜像获取，失败
                           时直接获取；有地址库两种方式都失败时不输出任何内容）
  -h, --help               显示本帮助

退出状态：0 表示成功，1 表示下载失败，2 表示用法有误。
</translation>
    </message>
    <message>
        <source>Usage: pinglark-cli check [OPTION...] ADDRESS

Probes ADDRESS --repeat times, one attempt after the other, and shows for each
where its time went and what the server presented: the phases (TCP connect, TLS
handshake, request to response head), the TLS version, cipher and key-exchange
group, the certificate (subject, issuer, names, validity, whether it names the
host, the verification result), the HTTP status and the Server header. A failed
attempt shows the phase it failed in and as much of the rest as it got to.

Options:
      --host NAME          host name for TLS (SNI and certificate) and the Host
                           header (setting test/host)
      --template URL       request template; &quot;{}&quot; stands for the address
                           (setting test/template)
      --timeout SECONDS    time limit of one attempt, 0.1 to 60 (default 2.5)
      --repeat N           attempts, 1 to 100 (default 1)
      --ca-file FILE       also trust the CA certificates in this PEM file
      --json               print the attempts as JSON
  -h, --help               show this help

Exit status: 0 when every attempt answered, 1 when one failed, 2 on bad usage,
130 after Ctrl-C.
</source>
        <translation>用法：pinglark-cli check [OPTION...] ADDRESS

把 ADDRESS 依次探测 --repeat 次，并对每次尝试显示时间花在了哪里、服务器出示了
什么：各阶段（TCP 连接、TLS 握手、从请求到响应头），TLS 版本、加密套件和密钥
交换组，证书（主体、颁发者、名称、有效期、是否包含该主机名、验证结果），HTTP
状态和 Server 响应头。失败的尝试会显示失败所在的阶段，以及它在失败前得到的
其余信息。

选项：
      --host NAME          用于 TLS（SNI 和证书）以及 Host 请求头的主机名
                           （设置 test/host）
      --template URL       请求模板；“{}”代表地址（设置 test/template）
      --timeout SECONDS    一次尝试的时间上限，0.1 到 60（默认 2.5）
      --repeat N           尝试次数，1 到 100（默认 1）
      --ca-file FILE       同时信任这个 PEM 文件中的 CA 证书
      --json               以 JSON 输出各次尝试
  -h, --help               显示本帮助

退出状态：0 表示每次尝试都有应答，1 表示有一次失败，2 表示用法有误，130 表示
被 Ctrl-C 中断。
</translation>
    </message>
    <message>
        <source>Usage: pinglark-cli hosts history [OPTION...]

Lists the versions of the hosts file that were kept before each change, newest
first, one per line: VERSION, the time of the change (UTC), the size of the text
kept and the change (&quot;pin ADDRESS NAME...&quot;, &quot;remove NAME...&quot;, &quot;undo VERSION&quot;,
&quot;restore VERSION&quot;). Each version holds the whole text from before its change;
&apos;hosts restore VERSION&apos; puts it back. The history is that of the user who runs
the command (see &apos;pinglark-cli hosts write --help&apos;).

Options:
      --hosts-file PATH    hosts file whose versions are listed (default %1)
      --json               print {&quot;folder&quot;, &quot;hosts_file&quot;, &quot;undo&quot;, &quot;versions&quot;:
                           [{&quot;version&quot;, &quot;time&quot;, &quot;change&quot;, &quot;size&quot;, &quot;after_size&quot;,
                           &quot;after_sha256&quot;, &quot;text_base64&quot;}]} (the SHA-256 of what
                           the change wrote, the whole text kept); &quot;undo&quot; is the
                           version &apos;hosts undo&apos; would undo, or null
  -h, --help               show this help

Exit status: 0 on success (also for an empty history), 2 on bad usage, 3 when
the history could not be read.
</source>
        <translation>用法：pinglark-cli hosts history [OPTION...]

列出每次修改之前保存的 Hosts 文件版本，最新的在前，每行一个：VERSION、修改的
时间（UTC）、所保存内容的大小以及所做的修改（“pin ADDRESS NAME...”、
“remove NAME...”、“undo VERSION”、“restore VERSION”）。每个版本都保存着修改
之前的完整内容；“hosts restore VERSION”可将其恢复。这里列出的是运行命令的
用户的历史（见“pinglark-cli hosts write --help”）。

选项：
      --hosts-file PATH    列出这个 Hosts 文件的版本（默认 %1）
      --json               输出 {&quot;folder&quot;, &quot;hosts_file&quot;, &quot;undo&quot;, &quot;versions&quot;:
                           [{&quot;version&quot;, &quot;time&quot;, &quot;change&quot;, &quot;size&quot;, &quot;after_size&quot;,
                           &quot;after_sha256&quot;, &quot;text_base64&quot;}]}（修改所写入内容的
                           SHA-256、所保存的完整内容）；&quot;undo&quot; 是“hosts undo”
                           将撤销的版本，或 null
  -h, --help               显示本帮助

退出状态：0 表示成功（历史为空时也是），2 表示用法有误，3 表示无法读取历史。
</translation>
    </message>
    <message>
        <source>Before the file is changed, its whole text is kept as a version in the history
folder of the user who runs the command (root: /var/lib/pinglark/hosts-history;
others: $XDG_STATE_HOME/pinglark/hosts-history, ~/.local/state/pinglark/... when
XDG_STATE_HOME is unset; PINGLARK_HOSTS_HISTORY names another folder). The last
20 versions are kept. When the version cannot be kept, the file is not changed; a
folder that is a link, is another user&apos;s or that others may write is not used.
</source>
        <translation>修改文件之前，会把它的完整内容保存为一个版本，放在运行命令的用户的历史目录中
（root：/var/lib/pinglark/hosts-history；其他用户：$XDG_STATE_HOME/pinglark/
hosts-history，未设置 XDG_STATE_HOME 时为 ~/.local/state/pinglark/...；
PINGLARK_HOSTS_HISTORY 可指定其他目录）。最多保留最近 20 个版本。无法保存
版本时，不会修改文件；是链接、属于其他用户或其他用户可写的目录不会被使用。
</translation>
    </message>
    <message>
        <source>Usage: pinglark-cli hosts write [OPTION...] ADDRESS

Pins ADDRESS for every configured host name in the hosts file: the last line that
names the host (before any &quot;#&quot;) is replaced by &quot;ADDRESS HOST&quot; (a line that also
names other hosts keeps them, and the new line follows it); without such a line
one is added at the end. The file keeps its encoding, owner and permissions and is
never created. Writing it needs administrator (root) rights. Addresses and host
names that would put foreign lines into the file are refused, and so are names
with control, format or separator characters or bytes that are not text.
One writer at a time: another writer&apos;s change is waited for, at most 5 seconds.

</source>
        <translation>用法：pinglark-cli hosts write [OPTION...] ADDRESS

在 Hosts 文件中为每个配置的主机名写入 ADDRESS：最后一个包含该主机名的行
（只看“#”之前的部分）被替换为“ADDRESS HOST”（若该行还包含其他主机名，则
保留它们，新行紧随其后）；没有这样的行时在文件末尾添加一行。文件保持原有的
编码、所有者和权限，且从不新建。写入需要管理员（root）权限。会向文件中混入
其他行的地址和主机名会被拒绝，含有控制字符、格式字符、分隔字符或不是文本的
字节的主机名也会被拒绝。同一时间只有一个写入者：会等待其他写入者的修改完成，
最多 5 秒。

</translation>
    </message>
    <message>
        <source>
Options:
      --hosts H1,H2        host names to pin (setting saveHosts)
      --hosts-file PATH    hosts file to edit (default %1)
  -h, --help               show this help

Exit status: 0 on success, 2 for an invalid address or host name (the file is
not touched), 3 when the file could not be written (no permission, missing file,
text that the file&apos;s encoding cannot hold, a version that could not be kept,
another writer that kept it locked, other errors).
</source>
        <translation>
选项：
      --hosts H1,H2        要写入的主机名（设置 saveHosts）
      --hosts-file PATH    要编辑的 Hosts 文件（默认 %1）
  -h, --help               显示本帮助

退出状态：0 表示成功，2 表示地址或主机名无效（不会改动文件），3 表示无法写入
文件（没有权限、文件不存在、文件编码容纳不了的文字、无法保存版本、其他写入者
一直锁着文件或其他错误）。
</translation>
    </message>
    <message>
        <source>Before the file is changed, its whole text is kept as a version in the history
folder of the user who runs the command (as administrator:
%ProgramData%\Pinglark\hosts-history, which only administrators may change and
every user may read; others: %LOCALAPPDATA%\Pinglark\hosts-history;
PINGLARK_HOSTS_HISTORY names another folder). The last 20 versions are kept.
When the version cannot be kept, the file is not changed; a folder that is a
link, or an administrator&apos;s folder that others may change, is not used.
</source>
        <translation>修改文件之前，会把它的完整内容保存为一个版本，放在运行命令的用户的历史目录中
（以管理员身份运行时：%ProgramData%\Pinglark\hosts-history，只有管理员
可以修改，所有用户都可以读取；其他情况：%LOCALAPPDATA%\Pinglark\hosts-history；
PINGLARK_HOSTS_HISTORY 可指定其他目录）。最多保留最近 20 个版本。无法保存
版本时，不会修改文件；是链接的目录，或其他用户也可修改的管理员目录，不会被使用。
</translation>
    </message>
    <message>
        <source>Usage: pinglark-cli repin [OPTION...]
       pinglark-cli repin --scan [OPTION...] [RANGE...]

Keeps the pin fresh, for a scheduled job. The address pinned for the first
configured host name is probed --repeat times, as &apos;test&apos; probes. If it passes
with a mean within --max-ms, nothing changes. Otherwise (it failed, it is slow,
or nothing is pinned) the standby addresses, the fastest of the last full test,
are probed twice each, all at once, and the fastest that passes within --max-ms
is pinned for every configured host name, as &apos;hosts write&apos; pins it. Only when
none does are the candidates speed-tested: the fastest is pinned, and the
fastest 8 become the standby list. If no candidate passes, the file is left as
it is. The candidates are the built-in list, the addresses of --from FILE, or
those a scan finds (--scan: RANGEs, else the ranges enabled in the settings,
with the scan&apos;s --limit). What was checked and what changed is printed. Each
run is recorded beside the history, with what it found and did; a pin that
went missing or a file that was reset since the last run is said and pinned
again (&apos;pinglark-cli schedule status&apos; shows the administrator&apos;s record). A
write counts only when the file read back holds it.

Options:
      --max-ms N           slowest mean time, in milliseconds, that keeps the pin
                           (default 300)
      --from FILE          candidates from this file, one address per line
      --scan               candidates from a scan of RANGE... or the stored ranges
      --limit N            with --scan: stop after N answers (default 35)
      --random             with --scan: probe in randomised, interleaved order
      --dry-run            say what would change, and change nothing
      --scheduled          run as the schedule runs it (&apos;pinglark-cli schedule
                           on&apos;): the system&apos;s hosts file, DNS host names, the
                           settings&apos; probes; takes only --hosts and --json
      --json               print {&quot;hosts_file&quot;, &quot;hosts&quot;, &quot;pinned&quot;: {&quot;address&quot;,
                           &quot;passed&quot;, &quot;mean&quot;, &quot;kind&quot;, &quot;message&quot;} or null,
                           &quot;action&quot;: &quot;kept&quot;, &quot;switched&quot; (a standby), &quot;pinned&quot;,
                           &quot;already-pinned&quot; (the fastest is the pinned one),
                           &quot;would-pin&quot;, &quot;none-passed&quot;, &quot;failed&quot; (not written)
                           or &quot;reverted&quot; (written, not held), &quot;reason&quot;,
                           &quot;noticed&quot;, &quot;standbys&quot;: {&quot;tested&quot;, &quot;passed&quot;},
                           &quot;source&quot;, &quot;address&quot;, &quot;mean&quot;, &quot;tested&quot;, &quot;passed&quot;,
                           &quot;version&quot;, &quot;duration_ms&quot;, &quot;record&quot;}
</source>
        <translation>用法：pinglark-cli repin [OPTION...]
      pinglark-cli repin --scan [OPTION...] [RANGE...]

保持写入的地址可用，适合定时任务。先像“test”那样把第一个配置的主机名所写入的
地址探测 --repeat 次。如果它通过且平均时间不超过 --max-ms，则不做任何修改。
否则（它失败了、太慢，或者根本没有写入）先把备用地址（上一次完整测速中最快的
地址）同时各探测两次，并像“hosts write”那样为每个配置的主机名写入不超过
--max-ms 的最快备用地址。没有备用地址通过时才对候选地址测速：写入最快的地址，
最快的 8 个成为新的备用列表。没有候选地址通过时，文件保持原样。候选地址是内置
列表、--from FILE 中的地址，或扫描找到的地址（--scan：扫描 RANGE，没有时扫描
设置中启用的 IP 段，按扫描的 --limit 停止）。检查了什么、改动了什么都会输出。
每次运行都会连同发现和所做的事记录在历史版本旁边；自上次运行以来写入的行消失
或文件被重置时，会说明并重新写入（“pinglark-cli schedule status”显示管理员的
记录）。只有读回的文件包含写入的内容，写入才算成功。

选项：
      --max-ms N           保留当前地址所允许的最慢平均时间，单位毫秒
                           （默认 300）
      --from FILE          从这个文件读取候选地址，每行一个
      --scan               扫描 RANGE... 或设置中的 IP 段，得到候选地址
      --limit N            与 --scan 一起：N 个地址应答后停止（默认 35）
      --random             与 --scan 一起：以随机、交错的顺序探测
      --dry-run            只说明将会修改什么，不做任何修改
      --scheduled          像定时任务那样运行（“pinglark-cli schedule on”）：
                           系统的 Hosts 文件、DNS 主机名、设置中的探测参数；
                           只接受 --hosts 和 --json
      --json               输出 {&quot;hosts_file&quot;, &quot;hosts&quot;, &quot;pinned&quot;: {&quot;address&quot;,
                           &quot;passed&quot;, &quot;mean&quot;, &quot;kind&quot;, &quot;message&quot;} 或 null，
                           &quot;action&quot;: &quot;kept&quot;、&quot;switched&quot;（备用地址）、&quot;pinned&quot;、
                           &quot;already-pinned&quot;（最快的正是已写入的地址）、
                           &quot;would-pin&quot;、&quot;none-passed&quot;、&quot;failed&quot;（未写入）或
                           &quot;reverted&quot;（已写入但未保持），&quot;reason&quot;，
                           &quot;noticed&quot;，&quot;standbys&quot;: {&quot;tested&quot;, &quot;passed&quot;}，
                           &quot;source&quot;, &quot;address&quot;, &quot;mean&quot;, &quot;tested&quot;, &quot;passed&quot;,
                           &quot;version&quot;, &quot;duration_ms&quot;, &quot;record&quot;}
</translation>
    </message>
    <message>
        <source>      --repeat N           probes per address, 1 to 100 (setting test/repeat)
      --hosts H1,H2        host names to pin (setting saveHosts)
      --hosts-file PATH    hosts file to edit (default %1)
  -h, --help               show this help

Every change is kept as a version (&apos;pinglark-cli hosts undo&apos; takes it back).

Exit status: 0 when the pin was kept or a new one written (with --dry-run:
would be), 1 when no candidate passed (the file is unchanged), 2 on bad usage
or input, 3 when the hosts file could not be read or written or did not hold
the write, 130 after Ctrl-C (nothing is written then).
</source>
        <translation>      --repeat N           每个地址的探测次数，1 到 100（设置 test/repeat）
      --hosts H1,H2        要写入的主机名（设置 saveHosts）
      --hosts-file PATH    要编辑的 Hosts 文件（默认 %1）
  -h, --help               显示本帮助

每次修改都会保存为一个版本（“pinglark-cli hosts undo”可撤销）。

退出状态：0 表示保留了原地址或写入了新地址（加 --dry-run 时：将会如此），1 表示
没有候选地址通过（文件未改动），2 表示用法或输入有误，3 表示无法读取或写入
Hosts 文件或文件没有保持写入的内容，130 表示被 Ctrl-C 中断（此时不写入任何
内容）。
</translation>
    </message>
    <message>
        <source>Usage: pinglark-cli COMMAND [OPTION...] [ARGUMENT...]

Finds Google front-end addresses that answer HTTPS for a host name, measures how
fast they answer and pins the fastest in the hosts file: the command-line
companion of Pinglark, for servers, routers and scheduled jobs.

Commands:
  test [FILE|-]                     speed-test the built-in list, a file or stdin
  scan [RANGE...]                   scan IP ranges for addresses that answer
  expand RANGE...                   print the addresses a scan would probe
  repin [OPTION...]                 re-pin when the pinned address fails or is slow
  hosts write ADDRESS               pin ADDRESS for every configured host name
  hosts show [--check]              show the lines that pin the host names
  hosts remove [OPTION...]          unpin the configured host names
  hosts history [--json]            list the versions kept before each change
  hosts undo [OPTION...]            put back the text from before the last change
  hosts restore VERSION             put back the text kept in a version
  import (URL | --online NAME...)   download an address list and print it
  check ADDRESS                     show where one address&apos;s probe time goes
  schedule on [OPTION...]           run repin on a schedule, as administrator
  schedule off [OPTION...]          turn the schedule off, as administrator
  schedule status [--json]          show the schedule and the keeper&apos;s last runs

&apos;pinglark-cli COMMAND --help&apos; or &apos;pinglark-cli help COMMAND&apos; describes a command.

Options:
  -h, --help     show this help
      --version  show the version

Defaults come from the settings of the Pinglark program: host name, request
template, speed-test workers, time limit and repeat count, the host names to pin
and the scan ranges. Options override them for one run; pinglark-cli never
changes the settings. Results go to standard output; a progress line goes to
standard error when it is a terminal, otherwise only errors do, and a warning
when the probes were answered by a local proxy or TUN interface instead of the
addresses (TCP connect within half a millisecond, TLS handshake far longer).

Exit status:
  0    success
  1    nothing answered (no address passed or was found, a download failed,
       no candidate passed for repin, a pin that &apos;hosts show&apos; found missing
       or failing), or standard output could not be written
  2    bad usage or bad input (an invalid range, file, address or host name)
  3    the hosts file could not be read or written, or undo or restore refused,
       or the schedule could not be changed
  130  interrupted by Ctrl-C; what was found so far has been printed
A second Ctrl-C ends the program at once.
</source>
        <translation>用法：pinglark-cli COMMAND [OPTION...] [ARGUMENT...]

找出能为某个主机名提供 HTTPS 服务的谷歌前端地址，测量它们的响应速度，并把最快
的地址写入 Hosts 文件：Pinglark 的命令行版本，适用于服务器、路由器和定时任务。

命令：
  test [FILE|-]                     对内置列表、文件或标准输入中的地址测速
  scan [RANGE...]                   扫描 IP 段，找出有应答的地址
  expand RANGE...                   输出扫描将会探测的地址
  repin [OPTION...]                 写入的地址失败或太慢时重新写入
  hosts write ADDRESS               为每个配置的主机名写入 ADDRESS
  hosts show [--check]              显示写入这些主机名的行
  hosts remove [OPTION...]          移除配置的主机名
  hosts history [--json]            列出每次修改之前保存的版本
  hosts undo [OPTION...]            恢复上一次修改之前的内容
  hosts restore VERSION             恢复某个版本保存的内容
  import (URL | --online NAME...)   下载地址列表并输出
  check ADDRESS                     显示一个地址的探测时间花在了哪里
  schedule on [OPTION...]           以管理员身份定时运行 repin
  schedule off [OPTION...]          以管理员身份关闭定时运行
  schedule status [--json]          显示定时运行和守护程序最近几次运行

“pinglark-cli COMMAND --help”或“pinglark-cli help COMMAND”介绍各个命令。

选项：
  -h, --help     显示本帮助
      --version  显示版本

默认值取自 Pinglark 程序的设置：主机名、请求模板、测速的并发数、时间上限和测试
次数、要写入的主机名以及扫描的 IP 段。选项只在本次运行中覆盖它们；pinglark-cli
从不修改设置。结果输出到标准输出；标准错误是终端时在其中显示进度，否则只输出
错误；如果探测是由本机的代理或 TUN 接口而不是这些地址应答的（TCP 连接不到半
毫秒，TLS 握手却长得多），还会输出一条警告。

退出状态：
  0    成功
  1    没有应答（没有地址通过或被找到、下载失败、repin 没有候选地址通过、
       “hosts show”发现写入的行缺失或地址失败），或无法写入标准输出
  2    用法或输入有误（无效的 IP 段、文件、地址或主机名）
  3    无法读取或写入 Hosts 文件，或者撤销、恢复被拒绝，或者无法修改定时运行
  130  被 Ctrl-C 中断；已输出到目前为止找到的结果
再按一次 Ctrl-C 会立即结束程序。
</translation>
    </message>
    <message>
        <source>Usage: pinglark-cli schedule SUBCOMMAND [OPTION...]

Turns the keeper&apos;s schedule on or off and shows how it stands. The keeper is
&apos;pinglark-cli repin --scheduled&apos;, run as the administrator: on Linux by the
systemd timer pinglark-repin.timer, on Windows by the task \Pinglark\Re-pin of
the Task Scheduler (as SYSTEM, at logon, every N hours and after the network
changes). Each run is recorded; &apos;schedule status&apos; shows the record.

Subcommands:
  on [--every 6h] [--hosts H1,H2]   turn the schedule on (as administrator)
  off                               turn it off (as administrator)
  status [--json]                   show the schedule and the last runs

&apos;pinglark-cli schedule SUBCOMMAND --help&apos; describes a subcommand.
</source>
        <translation>用法：pinglark-cli schedule SUBCOMMAND [OPTION...]

打开或关闭守护程序的定时运行，并显示其状态。守护程序即以管理员身份运行的
“pinglark-cli repin --scheduled”：Linux 上由 systemd 定时器 pinglark-repin.timer
启动，Windows 上由任务计划程序中的任务 \Pinglark\Re-pin 启动（以 SYSTEM 身份，
在登录时、每 N 小时以及网络变化之后）。每次运行都有记录；“schedule status”
显示这些记录。

子命令：
  on [--every 6h] [--hosts H1,H2]   打开定时运行（需要管理员）
  off                               关闭定时运行（需要管理员）
  status [--json]                   显示定时运行的状态和最近几次运行

“pinglark-cli schedule SUBCOMMAND --help”介绍各个子命令。
</translation>
    </message>
    <message>
        <source>Registers the task \Pinglark\Re-pin in the Task Scheduler: it runs the installed
pinglark-cli.exe as SYSTEM, so no prompt comes up, at each logon, every --every
hours and a minute after the computer connects to a network. Only a
pinglark-cli.exe under Program Files (where the setup installs it) is
scheduled: a copy that a user could replace is refused. Needs an administrator&apos;s
console. The uninstaller removes the task.
</source>
        <translation>在任务计划程序中注册任务 \Pinglark\Re-pin：它以 SYSTEM 身份运行已安装的
pinglark-cli.exe，因此不会弹出提示；在每次登录时、每 --every 小时以及电脑连上
网络一分钟后运行。只有位于 Program Files 下（安装程序安装的位置）的
pinglark-cli.exe 才能定时运行：用户能够替换的副本会被拒绝。需要以管理员身份
打开的控制台。卸载程序会删除这个任务。
</translation>
    </message>
    <message>
        <source>Enables pinglark-repin.timer with a drop-in of the program&apos;s own for the interval
(/etc/systemd/system/pinglark-repin.timer.d/pinglark-schedule.conf) and one for
the service&apos;s command line, then starts it: the timer runs once every --every
hours, at the same hours each day, and five minutes after each boot. Only a
pinglark-cli that root owns in folders only root may change is scheduled.
Needs root. Without systemd nothing is changed, and the line to put into
root&apos;s crontab is printed instead. &apos;systemctl list-timers pinglark-repin.timer&apos;
shows the timer.
</source>
        <translation>以程序自己的附加配置启用 pinglark-repin.timer，一个设定间隔
（/etc/systemd/system/pinglark-repin.timer.d/pinglark-schedule.conf），另一个
设定服务的命令行，然后启动它：定时器每 --every 小时运行一次，每天在相同的
时刻，并在每次开机五分钟后运行。只有属于 root、且所在文件夹只有 root 能修改的
pinglark-cli 才能定时运行。需要 root。没有 systemd 时不做任何修改，而是输出
应放入 root 的 crontab 的一行。“systemctl list-timers pinglark-repin.timer”
显示这个定时器。
</translation>
    </message>
    <message>
        <source>Usage: pinglark-cli schedule on [OPTION...]

Turns on the keeper&apos;s schedule, or changes it: &apos;pinglark-cli repin --scheduled&apos;
runs as the administrator. The scheduled run is restricted as the administrator
helper is: the system&apos;s hosts file, DNS host names only (no name of the
machine&apos;s own), its candidates the standby list and the built-in list, its
probes those of the administrator&apos;s settings.

</source>
        <translation>用法：pinglark-cli schedule on [OPTION...]

打开或修改守护程序的定时运行：以管理员身份运行“pinglark-cli repin
--scheduled”。定时运行与管理员助手受同样的限制：只改系统的 Hosts 文件，只接受
DNS 主机名（不接受本机自己的名字），候选地址为备用列表和内置列表，探测参数取自
管理员的设置。

</translation>
    </message>
    <message>
        <source>
Options:
      --every HOURS        hours between runs: 1h, 2h, 3h, 4h, 6h, 8h, 12h or 24h
                           (default 6h)
      --hosts H1,H2        host names to pin, at most 16 DNS names (default: the
                           administrator&apos;s settings)
  -h, --help               show this help

Exit status: 0 when the schedule is on, 2 on bad usage, 3 when it could not be
turned on (not the administrator, no scheduler, a program a user could replace,
the scheduler&apos;s refusal).
</source>
        <translation>
选项：
      --every HOURS        两次运行之间的小时数：1h、2h、3h、4h、6h、8h、12h
                           或 24h（默认 6h）
      --hosts H1,H2        要写入的主机名，最多 16 个 DNS 名称（默认：管理员的
                           设置）
  -h, --help               显示本帮助

退出状态：0 表示定时运行已打开，2 表示用法有误，3 表示无法打开（不是管理员、
没有调度程序、用户能够替换的程序、调度程序拒绝）。
</translation>
    </message>
    <message>
        <source>Usage: pinglark-cli schedule off [OPTION...]

Turns the keeper&apos;s schedule off: on Linux pinglark-repin.timer is disabled and
stopped and the program&apos;s drop-ins are removed; on Windows the task
\Pinglark\Re-pin is deleted. The record of the runs stays. Needs the
administrator.

Options:
  -h, --help               show this help

Exit status: 0 when the schedule is off, 2 on bad usage, 3 when it could not be
turned off.
</source>
        <translation>用法：pinglark-cli schedule off [OPTION...]

关闭守护程序的定时运行：Linux 上停用并停止 pinglark-repin.timer，并删除程序的
附加配置；Windows 上删除任务 \Pinglark\Re-pin。运行记录会保留。需要管理员。

选项：
  -h, --help               显示本帮助

退出状态：0 表示定时运行已关闭，2 表示用法有误，3 表示无法关闭。
</translation>
    </message>
    <message>
        <source>Usage: pinglark-cli schedule status [OPTION...]

Shows whether the schedule is on, its interval and host names, when it runs
next, the standby addresses and the scheduled keeper&apos;s last runs, newest first:
when, what it did (kept, switched to a standby, pinned, nothing passed, a write
that failed or did not hold), the address pinned and its time, and what
changed and why. The record is the administrator&apos;s (on Linux
/var/lib/pinglark/keeper, on Windows %ProgramData%\Pinglark\keeper), which
every user may read.

Options:
      --json               print {&quot;schedule&quot;: {&quot;status&quot;, &quot;every_hours&quot;, &quot;hosts&quot;,
                           &quot;next_run&quot;, &quot;last_run&quot;, &quot;where&quot;, &quot;detail&quot;}, &quot;folder&quot;,
                           &quot;error&quot;, &quot;runs&quot;: [{&quot;time&quot;, &quot;duration_ms&quot;, &quot;outcome&quot;,
                           &quot;reason&quot;, &quot;before&quot;, &quot;address&quot;, &quot;mean&quot;, &quot;noticed&quot;,
                           &quot;standbys&quot;, &quot;candidates&quot;, &quot;version&quot;, &quot;detail&quot;, ...}],
                           &quot;standbys&quot;: {&quot;host&quot;, &quot;time&quot;, &quot;addresses&quot;}}
  -h, --help               show this help

Exit status: 0, or 2 on bad usage.
</source>
        <translation>用法：pinglark-cli schedule status [OPTION...]

显示定时运行是否打开、间隔和主机名、下次运行的时间、备用地址，以及定时守护
程序最近几次运行（最新的在前）：时间、做了什么（保留、换成备用地址、写入、
没有地址通过、写入失败或未保持）、写入的地址及其时间，以及改动了什么、为什么。
记录属于管理员（Linux 上为 /var/lib/pinglark/keeper，Windows 上为
%ProgramData%\Pinglark\keeper），每个用户都可以读取。

选项：
      --json               输出 {&quot;schedule&quot;: {&quot;status&quot;, &quot;every_hours&quot;, &quot;hosts&quot;,
                           &quot;next_run&quot;, &quot;last_run&quot;, &quot;where&quot;, &quot;detail&quot;}, &quot;folder&quot;,
                           &quot;error&quot;, &quot;runs&quot;: [{&quot;time&quot;, &quot;duration_ms&quot;, &quot;outcome&quot;,
                           &quot;reason&quot;, &quot;before&quot;, &quot;address&quot;, &quot;mean&quot;, &quot;noticed&quot;,
                           &quot;standbys&quot;, &quot;candidates&quot;, &quot;version&quot;, &quot;detail&quot;, ...}],
                           &quot;standbys&quot;: {&quot;host&quot;, &quot;time&quot;, &quot;addresses&quot;}}
  -h, --help               显示本帮助

退出状态：0，或 2 表示用法有误。
</translation>
    </message>
</context>
<context>
    <name>CliText</name>
    <message>
        <source>%1 needs a whole number, not &quot;%2&quot;</source>
        <translation>%1 需要一个整数，而不是“%2”</translation>
    </message>
    <message>
        <source>%1 must be from %2 to %3, not %4</source>
        <translation>%1 必须在 %2 到 %3 之间，而不是 %4</translation>
    </message>
    <message>
        <source>--host needs a host name</source>
        <translation>--host 需要一个主机名</translation>
    </message>
    <message>
        <source>--count needs a whole number of 0 or more, not &quot;%1&quot;</source>
        <translation>--count 需要一个不小于 0 的整数，而不是“%1”</translation>
    </message>
    <message>
        <source>--timeout needs a number of seconds, not &quot;%1&quot;</source>
        <translation>--timeout 需要一个秒数，而不是“%1”</translation>
    </message>
    <message>
        <source>--timeout must be from 0.1 to 60 seconds, not %1</source>
        <translation>--timeout 必须在 0.1 到 60 秒之间，而不是 %1</translation>
    </message>
    <message>
        <source>--ca-file needs a file name</source>
        <translation>--ca-file 需要一个文件名</translation>
    </message>
    <message>
        <source>--hosts-file needs a file name</source>
        <translation>--hosts-file 需要一个文件名</translation>
    </message>
    <message>
        <source>--csv and --json exclude each other</source>
        <translation>--csv 和 --json 不能同时使用</translation>
    </message>
    <message>
        <source>--from needs a file name</source>
        <translation>--from 需要一个文件名</translation>
    </message>
    <message>
        <source>%1 needs --then-test</source>
        <translation>%1 需要与 --then-test 一起使用</translation>
    </message>
    <message>
        <source>%1 needs --write-hosts</source>
        <translation>%1 需要与 --write-hosts 一起使用</translation>
    </message>
    <message>
        <source>%1 needs --check</source>
        <translation>%1 需要与 --check 一起使用</translation>
    </message>
    <message>
        <source>--from and --scan exclude each other</source>
        <translation>--from 和 --scan 不能同时使用</translation>
    </message>
    <message>
        <source>%1 needs --scan</source>
        <translation>%1 需要与 --scan 一起使用</translation>
    </message>
    <message>
        <source>test takes at most one FILE (or &quot;-&quot;), not %1 arguments</source>
        <translation>test 最多接受一个 FILE（或“-”），而不是 %1 个参数</translation>
    </message>
    <message>
        <source>expand needs at least one RANGE</source>
        <translation>expand 至少需要一个 RANGE</translation>
    </message>
    <message>
        <source>hosts write needs exactly one ADDRESS</source>
        <translation>hosts write 需要且只需要一个 ADDRESS</translation>
    </message>
    <message>
        <source>%1 takes no arguments</source>
        <translation>%1 不接受参数</translation>
    </message>
    <message>
        <source>hosts restore needs exactly one VERSION</source>
        <translation>hosts restore 需要且只需要一个 VERSION</translation>
    </message>
    <message>
        <source>VERSION is a number that &apos;pinglark-cli hosts history&apos; shows, not &quot;%1&quot;</source>
        <translation>VERSION 应是“pinglark-cli hosts history”列出的编号，而不是“%1”</translation>
    </message>
    <message>
        <source>repin takes RANGE arguments only with --scan</source>
        <translation>repin 只有与 --scan 一起使用时才接受 RANGE 参数</translation>
    </message>
    <message>
        <source>check needs exactly one ADDRESS</source>
        <translation>check 需要且只需要一个 ADDRESS</translation>
    </message>
    <message>
        <source>import needs exactly one URL, or --online and list names</source>
        <translation>import 需要且只需要一个 URL，或者 --online 加地址库名称</translation>
    </message>
    <message>
        <source>unknown online list &quot;%1&quot;; the lists are %2</source>
        <translation>未知的在线地址库“%1”；可用的地址库有 %2</translation>
    </message>
    <message>
        <source>--online needs at least one list name: %1</source>
        <translation>--online 至少需要一个地址库名称：%1</translation>
    </message>
    <message>
        <source>missing command</source>
        <translation>缺少命令</translation>
    </message>
    <message>
        <source>no help on &quot;%1&quot;: there is no such command</source>
        <translation>没有“%1”的帮助：没有这个命令</translation>
    </message>
    <message>
        <source>hosts needs a subcommand: %1</source>
        <translation>hosts 需要一个子命令：%1</translation>
    </message>
    <message>
        <source>unknown hosts subcommand &quot;%1&quot;; the subcommands are %2</source>
        <translation>未知的 hosts 子命令“%1”；可用的子命令有 %2</translation>
    </message>
    <message>
        <source>unknown option &quot;%1&quot; before the command</source>
        <translation>命令之前的未知选项“%1”</translation>
    </message>
    <message>
        <source>unknown command &quot;%1&quot;</source>
        <translation>未知命令“%1”</translation>
    </message>
    <message>
        <source>unknown option &quot;%1&quot;</source>
        <translation>未知选项“%1”</translation>
    </message>
    <message>
        <source>%1 has no option &quot;--%2&quot;</source>
        <translation>%1 没有选项“--%2”</translation>
    </message>
    <message>
        <source>%1 needs a value</source>
        <translation>%1 需要一个值</translation>
    </message>
    <message>
        <source>%1 takes no value</source>
        <translation>%1 不接受值</translation>
    </message>
    <message>
        <source>the TCP connect</source>
        <translation>TCP 连接</translation>
    </message>
    <message>
        <source>the TLS handshake</source>
        <translation>TLS 握手</translation>
    </message>
    <message>
        <source>the request</source>
        <translation>请求</translation>
    </message>
    <message>
        <source>setting up (nothing was sent)</source>
        <translation>准备阶段（未发送任何数据）</translation>
    </message>
    <message>
        <source>attempt %1: %2</source>
        <translation>第 %1 次尝试：%2</translation>
    </message>
    <message>
        <source>attempt %1: failed in %2: %3%4</source>
        <translation>第 %1 次尝试：%2失败：%3%4</translation>
    </message>
    <message>
        <source>TCP connect %1</source>
        <translation>TCP 连接 %1</translation>
    </message>
    <message>
        <source>TLS handshake %1</source>
        <translation>TLS 握手 %1</translation>
    </message>
    <message>
        <source>request %1</source>
        <translation>请求 %1</translation>
    </message>
    <message>
        <source>, </source>
        <translation>，</translation>
    </message>
    <message>
        <source> (until the failure)</source>
        <translation>（截至失败时）</translation>
    </message>
    <message>
        <source>phases</source>
        <translation>各阶段</translation>
    </message>
    <message>
        <source>certificate</source>
        <translation>证书</translation>
    </message>
    <message>
        <source>issuer</source>
        <translation>颁发者</translation>
    </message>
    <message>
        <source>names</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>(none)</source>
        <translation>（无）</translation>
    </message>
    <message>
        <source>valid</source>
        <translation>有效期</translation>
    </message>
    <message>
        <source>%1 to %2</source>
        <translation>%1 至 %2</translation>
    </message>
    <message>
        <source>host name</source>
        <translation>主机名</translation>
    </message>
    <message>
        <source>%1 matches</source>
        <translation>%1 匹配</translation>
    </message>
    <message>
        <source>%1 does not match</source>
        <translation>%1 不匹配</translation>
    </message>
    <message>
        <source>verification</source>
        <translation>验证结果</translation>
    </message>
    <message>
        <source>%1 of %2 attempts answered</source>
        <translation>%2 次尝试中 %1 次有应答</translation>
    </message>
    <message>
        <source>: mean %1, median %2, min %3, max %4, standard deviation %5</source>
        <translation>：平均 %1，中位数 %2，最小 %3，最大 %4，标准差 %5</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not an IP address</source>
        <translation>“%1”不是 IP 地址</translation>
    </message>
    <message>
        <source>could not write to standard output</source>
        <translation>无法写入标准输出</translation>
    </message>
    <message>
        <source>could not write the addresses to standard output</source>
        <translation>无法把地址写入标准输出</translation>
    </message>
    <message>
        <source>the hosts file %1 was changed by something else after version %2 (%3) was written, and was left as it is. See the versions with &apos;pinglark-cli hosts history&apos; and put one back with &apos;pinglark-cli hosts restore VERSION --force&apos;</source>
        <translation>Hosts 文件 %1 在版本 %2（%3）写入之后被其他程序修改过，已保持原样。可用“pinglark-cli hosts history”查看各版本，用“pinglark-cli hosts restore VERSION --force”恢复其中之一</translation>
    </message>
    <message>
        <source>access to the hosts file %1 is denied: %2. Run with administrator (root) rights</source>
        <translation>无权访问 Hosts 文件 %1：%2。请以管理员（root）权限运行</translation>
    </message>
    <message>
        <source>there is no version %1 of the hosts file %2 in %3</source>
        <translation>%3 中没有 Hosts 文件 %2 的版本 %1</translation>
    </message>
    <message>
        <source>no change of the hosts file %1 is kept in %2</source>
        <translation>%2 中没有保存 Hosts 文件 %1 的任何修改</translation>
    </message>
    <message>
        <source>could not restore version %1 of the hosts file %2: %3</source>
        <translation>无法恢复 Hosts 文件 %2 的版本 %1：%3</translation>
    </message>
    <message>
        <source>could not undo the last change of the hosts file %1: %2</source>
        <translation>无法撤销 Hosts 文件 %1 的上一次修改：%2</translation>
    </message>
    <message>
        <source>could not unpin %1 in the hosts file %2: %3</source>
        <translation>无法从 Hosts 文件 %2 中移除 %1：%3</translation>
    </message>
    <message>
        <source>no line of the hosts file %1 names %2; nothing changed</source>
        <translation>Hosts 文件 %1 中没有包含 %2 的行；未做任何修改</translation>
    </message>
    <message>
        <source>hosts file %1: unpinned %2%3</source>
        <translation>Hosts 文件 %1：已移除 %2%3</translation>
    </message>
    <message>
        <source>cannot read the hosts file %1: %2</source>
        <translation>无法读取 Hosts 文件 %1：%2</translation>
    </message>
    <message>
        <source>not pinned</source>
        <translation>未写入</translation>
    </message>
    <message>
        <source>line %1</source>
        <translation>第 %1 行</translation>
    </message>
    <message>
        <source>passed %1</source>
        <translation>通过 %1</translation>
    </message>
    <message>
        <source>failed %1</source>
        <translation>失败 %1</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 字节</translation>
    </message>
    <message>
        <source>hosts file %1: the text from before version %2 is back%3</source>
        <translation>Hosts 文件 %1：已恢复为版本 %2 修改之前的内容%3</translation>
    </message>
    <message>
        <source>hosts file %1 already holds the text of version %2; nothing changed</source>
        <translation>Hosts 文件 %1 的内容已与版本 %2 相同；未做任何修改</translation>
    </message>
    <message>
        <source>hosts file %1: the text of version %2 is back%3</source>
        <translation>Hosts 文件 %1：已恢复为版本 %2 保存的内容%3</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not an http or https URL</source>
        <translation>“%1”不是 http 或 https 网址</translation>
    </message>
    <message>
        <source>failed to fetch %1: %2</source>
        <translation>%1 获取失败：%2</translation>
    </message>
    <message>
        <source>failed to fetch the online list %1, through its mirror and directly</source>
        <translation>在线地址库 %1 获取失败（通过镜像和直接获取都失败了）</translation>
    </message>
    <message>
        <source>no answer</source>
        <translation>无应答</translation>
    </message>
    <message>
        <source>cannot read %1: %2</source>
        <translation>无法读取 %1：%2</translation>
    </message>
    <message>
        <source>%1 is not valid text in the locale encoding or UTF-8</source>
        <translation>%1 既不是本地编码也不是 UTF-8 的有效文本</translation>
    </message>
    <message>
        <source>ADDRESS is the first address that &apos;pinglark-cli test&apos; prints; nothing was probed</source>
        <translation>ADDRESS 为“pinglark-cli test”输出的第一个地址；未进行任何探测</translation>
    </message>
    <message>
        <source>could not update the hosts file %1: %2; nothing was probed</source>
        <translation>无法更新 Hosts 文件 %1：%2；未进行任何探测</translation>
    </message>
    <message>
        <source>interrupted; the hosts file was left as it is</source>
        <translation>已中断；Hosts 文件保持原样</translation>
    </message>
    <message>
        <source>%1: not pinned</source>
        <translation>%1：未写入</translation>
    </message>
    <message>
        <source>%1: %2 passed in %3 (limit %4ms); nothing changed</source>
        <translation>%1：%2 通过，用时 %3（上限 %4ms）；未做任何修改</translation>
    </message>
    <message>
        <source>%1: %2 passed in %3, over the limit of %4ms</source>
        <translation>%1：%2 通过，用时 %3，超过上限 %4ms</translation>
    </message>
    <message>
        <source>%1: %2 failed (%3)</source>
        <translation>%1：%2 失败（%3）</translation>
    </message>
    <message>
        <source>no candidate passed (%1 tested); the hosts file was left as it is</source>
        <translation>没有候选地址通过（共测试 %1 个）；Hosts 文件保持原样</translation>
    </message>
    <message>
        <source>no candidate passed: %1</source>
        <translation>没有候选地址通过：%1</translation>
    </message>
    <message>
        <source>%1 (%2, fastest of %3 passed, %4 tested) for %5</source>
        <translation>%1（%2，测试 %4 个，通过 %3 个，其中最快）用于 %5</translation>
    </message>
    <message>
        <source>would pin %1; nothing changed (--dry-run)</source>
        <translation>将写入 %1；未做任何修改（--dry-run）</translation>
    </message>
    <message>
        <source>could not update the hosts file %1: %2</source>
        <translation>无法更新 Hosts 文件 %1：%2</translation>
    </message>
    <message>
        <source>already pinned: %1</source>
        <translation>已是当前写入的地址：%1</translation>
    </message>
    <message>
        <source>pinned %1</source>
        <translation>已写入 %1</translation>
    </message>
    <message>
        <source>; the text before is version %1</source>
        <translation>；修改前的内容为版本 %1</translation>
    </message>
    <message>
        <source>scanned</source>
        <translation>已扫描</translation>
    </message>
    <message>
        <source>no address answered: 1 address probed</source>
        <translation>没有地址应答：共探测 1 个地址</translation>
    </message>
    <message>
        <source>no address answered: %1 addresses probed</source>
        <translation>没有地址应答：共探测 %1 个地址</translation>
    </message>
    <message>
        <source>could not write the results to standard output</source>
        <translation>无法把结果写入标准输出</translation>
    </message>
    <message>
        <source>no address passed: %1</source>
        <translation>没有地址通过：%1</translation>
    </message>
    <message>
        <source>no address passed: no address to test</source>
        <translation>没有地址通过：没有要测速的地址</translation>
    </message>
    <message>
        <source>%1 is not an IP address; the hosts file was not touched</source>
        <translation>%1 不是 IP 地址；未改动 Hosts 文件</translation>
    </message>
    <message>
        <source>no host name to pin: give them with --hosts (or in the window&apos;s settings); the hosts file was not touched</source>
        <translation>没有要写入的主机名：请用 --hosts（或在窗口程序的设置中）给出；未改动 Hosts 文件</translation>
    </message>
    <message>
        <source>; the text before is kept as version %1 (&apos;pinglark-cli hosts undo&apos; puts it back)</source>
        <translation>；修改前的内容已保存为版本 %1（“pinglark-cli hosts undo”可将其恢复）</translation>
    </message>
    <message>
        <source>access to the hosts file %1 is denied: %2. Run with administrator (root) rights, or add these lines by hand:
%3</source>
        <translation>无权访问 Hosts 文件 %1：%2。请以管理员（root）权限运行，或手动添加以下各行：
%3</translation>
    </message>
    <message>
        <source>hosts file %1 already pins [%2 %3]%4</source>
        <translation>Hosts 文件 %1 中已写入 [%2 %3]%4</translation>
    </message>
    <message>
        <source>hosts file %1 updated [%2 %3]%4</source>
        <translation>成功写入 Hosts 文件 %1 [%2 %3]%4</translation>
    </message>
    <message>
        <source>flushed the system&apos;s DNS cache: the change takes effect at once</source>
        <translation>已刷新系统的 DNS 缓存，更改立即生效</translation>
    </message>
    <message>
        <source>the hosts file was changed, but the system&apos;s DNS cache could not be flushed (%1); run &apos;ipconfig /flushdns&apos; for the change to take effect at once</source>
        <translation>Hosts 文件已修改，但未能刷新系统的 DNS 缓存（%1）；请运行 &apos;ipconfig /flushdns&apos; 使更改立即生效</translation>
    </message>
    <message>
        <source>could not update the hosts file %1 for %2: %3</source>
        <translation>无法为 %2 更新 Hosts 文件 %1：%3</translation>
    </message>
    <message>
        <source>warning: connections are answered locally (%1 of %2 answered probes connected within %3 ms and took %4 ms or more for the TLS handshake): a proxy or TUN interface sits between this program and the network, so the times measure it, not the addresses</source>
        <translation>警告：连接由本机应答（%2 次有应答的探测中，%1 次在 %3 ms 内完成连接，TLS 握手却用了 %4 ms 以上）：本程序与网络之间有代理或 TUN 接口，测得的是它的时间，而不是这些地址的</translation>
    </message>
    <message>
        <source>Try &apos;pinglark-cli %1--help&apos;.</source>
        <translation>请尝试“pinglark-cli %1--help”。</translation>
    </message>
    <message>
        <source>the settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>the host name is empty; give one with --host</source>
        <translation>主机名为空；请用 --host 给出</translation>
    </message>
    <message>
        <source>invalid host name &quot;%1&quot; (from %2)</source>
        <translation>主机名“%1”无效（来自%2）</translation>
    </message>
    <message>
        <source>invalid request template &quot;%1&quot; (from %2): it may hold &quot;{}&quot; once and no other brace</source>
        <translation>请求模板“%1”无效（来自%2）：它只能含有一个“{}”，不能有其他花括号</translation>
    </message>
    <message>
        <source>invalid request template &quot;%1&quot; (from %2): it does not make an http or https URL with an IP address (%3)</source>
        <translation>请求模板“%1”无效（来自%2）：填入 IP 地址后不是 http 或 https 网址（%3）</translation>
    </message>
    <message>
        <source>cannot use --ca-file %1: %2</source>
        <translation>无法使用 --ca-file %1：%2</translation>
    </message>
    <message>
        <source>, %1 answered, %2/s</source>
        <translation>，%1 个有应答，%2/秒</translation>
    </message>
    <message>
        <source>, %1 left</source>
        <translation>，剩余 %1</translation>
    </message>
    <message>
        <source>, %1 elapsed</source>
        <translation>，已用 %1</translation>
    </message>
    <message>
        <source>the range is empty</source>
        <translation>IP 段为空</translation>
    </message>
    <message>
        <source>the range contains a blank</source>
        <translation>IP 段中含有空白</translation>
    </message>
    <message>
        <source>the range contains more than one &quot;/&quot;</source>
        <translation>IP 段中含有不止一个“/”</translation>
    </message>
    <message>
        <source>a zone suffix (&quot;%&quot;) is not accepted</source>
        <translation>不接受区域后缀（“%”）</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not an IPv4 or IPv6 address</source>
        <translation>“%1”不是 IPv4 或 IPv6 地址</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a prefix length from 0 to 128</source>
        <translation>“%1”不是 0 到 128 之间的前缀长度</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a prefix length from 0 to 32, a netmask or a host mask</source>
        <translation>“%1”不是 0 到 32 之间的前缀长度，也不是子网掩码或主机掩码</translation>
    </message>
    <message>
        <source>host bits are set (the network would be %1)</source>
        <translation>主机位不为零（网络应为 %1）</translation>
    </message>
    <message>
        <source>invalid range &quot;%1&quot;: %2</source>
        <translation>无效的 IP 段“%1”：%2</translation>
    </message>
    <message>
        <source>invalid range &quot;%1&quot; in the settings: %2</source>
        <translation>设置中的 IP 段“%1”无效：%2</translation>
    </message>
    <message>
        <source>no RANGE given and no range is enabled in the settings</source>
        <translation>没有给出 RANGE，设置中也没有启用的 IP 段</translation>
    </message>
    <message>
        <source>tested</source>
        <translation>已测速</translation>
    </message>
    <message>
        <source>standard input, line %1: not valid text in the locale encoding or UTF-8</source>
        <translation>标准输入第 %1 行：既不是本地编码也不是 UTF-8 的有效文本</translation>
    </message>
    <message>
        <source>standard input, line %1: longer than %2 bytes</source>
        <translation>标准输入第 %1 行：长度超过 %2 字节</translation>
    </message>
    <message>
        <source>This user may not write the hosts file, so its changes are made as administrator and kept in %1, which only the administrator can read. As administrator:
  %2</source>
        <translation>当前用户无权写入该 Hosts 文件，因此对它的修改都是以管理员身份进行的，版本保存在只有管理员能读取的 %1 中。请以管理员身份运行：
  %2</translation>
    </message>
    <message>
        <source>The addresses answered with a certificate that does not verify for the host name: this network may intercept TLS, or these addresses do not serve the host. See what one presents with:
  %1
If a private CA or a TLS-inspecting proxy is expected here, trust its certificate with --ca-file FILE.</source>
        <translation>这些地址出示的证书无法通过该主机名的验证：可能是所在网络拦截了 TLS，也可能是这些地址并不为该主机提供服务。可用以下命令查看地址出示的证书：
  %1
如果这里本就使用私有 CA 或检查 TLS 的代理，请用 --ca-file FILE 信任它的证书。</translation>
    </message>
    <message>
        <source>as the administrator helper at most %1 host names are pinned at once, not %2</source>
        <translation>作为管理员助手运行时，一次最多写入 %1 个主机名，而不是 %2 个</translation>
    </message>
    <message>
        <source>as the administrator helper only DNS host names are pinned (ASCII letters, digits, hyphens and dots, labels of 1 to 63 characters that neither start nor end with a hyphen, 253 in all, not ending in a number), not &quot;%1&quot;</source>
        <translation>作为管理员助手运行时，只写入 DNS 主机名（ASCII 字母、数字、连字符和点，每段 1 到 63 个字符且不以连字符开头或结尾，总长不超过 253，最后一段不能是数字），而不是“%1”</translation>
    </message>
    <message>
        <source>invalid host name %1: a host name must not be empty or hold white space, &quot;#&quot;, control or invisible format characters, or bytes that are not text; the hosts file was not touched</source>
        <translation>主机名 %1 无效：主机名不能为空，也不能含有空白、“#”、控制字符、不可见的格式字符或不是文本的字节；未改动 Hosts 文件</translation>
    </message>
    <message>
        <source>refused to pin %1: it is one of the machine&apos;s own names (localhost, the machine&apos;s name, or a name the hosts file maps to a loopback address), which are not moved as administrator; the hosts file was not changed</source>
        <translation>拒绝写入 %1：它是本机自己的名称之一（localhost、本机的名称，或 Hosts 文件映射到回环地址的名称），这些名称不会以管理员身份改动；未修改 Hosts 文件</translation>
    </message>
    <message>
        <source>under pkexec at most %1 host names are pinned at once, not %2</source>
        <translation>在 pkexec 下一次最多写入 %1 个主机名，而不是 %2 个</translation>
    </message>
    <message>
        <source>under pkexec only DNS host names are pinned (ASCII letters, digits, hyphens and dots, labels of 1 to 63 characters that neither start nor end with a hyphen, 253 in all, not ending in a number), not &quot;%1&quot;</source>
        <translation>在 pkexec 下只写入 DNS 主机名（ASCII 字母、数字、连字符和点，每段 1 到 63 个字符且不以连字符开头或结尾，总长不超过 253，最后一段不能是数字），而不是“%1”</translation>
    </message>
    <message>
        <source>Changes made as administrator keep their versions in %1, which only the administrator can read. To list them:
  %2</source>
        <translation>以管理员身份所做的更改，其版本保存在 %1，只有管理员能读取。要列出这些版本，请运行：
  %2</translation>
    </message>
    <message>
        <source>Changes made as administrator keep their versions in %1. To list them, run the same command in a console opened as administrator.</source>
        <translation>以管理员身份所做的更改，其版本保存在 %1。要列出这些版本，请在以管理员身份打开的控制台中运行同一命令。</translation>
    </message>
    <message>
        <source>pin %1 %2</source>
        <translation>写入 %1 %2</translation>
    </message>
    <message>
        <source>remove %1</source>
        <translation>删除 %1</translation>
    </message>
    <message>
        <source>undo %1</source>
        <translation>撤销，回到版本 %1</translation>
    </message>
    <message>
        <source>restore %1</source>
        <translation>恢复版本 %1</translation>
    </message>
    <message>
        <source>no version of the hosts file %1 is kept for this user (in %2)</source>
        <translation>这个用户没有保存 Hosts 文件 %1 的版本（版本保存在 %2）</translation>
    </message>
    <message>
        <source>there is no such file</source>
        <translation>没有这个文件</translation>
    </message>
    <message>
        <source>it is not a file</source>
        <translation>它不是文件</translation>
    </message>
    <message>
        <source>it cannot be read (%1)</source>
        <translation>无法读取（%1）</translation>
    </message>
    <message>
        <source>it holds no PEM certificate that can be loaded</source>
        <translation>其中没有可以加载的 PEM 证书</translation>
    </message>
    <message>
        <source>it holds no PEM certificate that can be loaded (%1)</source>
        <translation>其中没有可以加载的 PEM 证书（%1）</translation>
    </message>
    <message>
        <source>%1</source>
        <comment>a command-line option a value came from</comment>
        <translation>选项 %1</translation>
    </message>
    <message>
        <source>--every takes one of 1h, 2h, 3h, 4h, 6h, 8h, 12h and 24h, not &quot;%1&quot;</source>
        <translation>--every 只接受 1h、2h、3h、4h、6h、8h、12h 和 24h 之一，而不是“%1”</translation>
    </message>
    <message>
        <source>--scheduled takes no %1: the scheduled run takes only --hosts and --json</source>
        <translation>--scheduled 不接受 %1：定时运行只接受 --hosts 和 --json</translation>
    </message>
    <message>
        <source>schedule needs a subcommand: %1</source>
        <translation>schedule 需要一个子命令：%1</translation>
    </message>
    <message>
        <source>unknown schedule subcommand &quot;%1&quot;; the subcommands are %2</source>
        <translation>未知的 schedule 子命令“%1”；子命令有 %2</translation>
    </message>
    <message>
        <source>%1: the pin of %2 that the last run left is gone</source>
        <translation>%1：上一次运行写入的 %2 已经不见了</translation>
    </message>
    <message>
        <source>%1: the last run left %2 pinned; something else pinned %3 since</source>
        <translation>%1：上一次运行写入的是 %2；此后别的程序写入了 %3</translation>
    </message>
    <message>
        <source>the hosts file holds the text from before the last run&apos;s write again: something reset it</source>
        <translation>Hosts 文件又变回了上一次运行写入之前的内容：有东西重置了它</translation>
    </message>
    <message>
        <source>Security software that protects the hosts file may have blocked or undone the change: allow pinglark-cli.exe (and pinglark.exe) to change the hosts file in that software&apos;s settings, or turn its hosts-file protection off, then run the command again</source>
        <translation>保护 Hosts 文件的安全软件可能阻止或撤销了这次修改：请在该软件的设置中允许 pinglark-cli.exe（和 pinglark.exe）修改 Hosts 文件，或关闭它对 Hosts 文件的保护，然后再次运行该命令</translation>
    </message>
    <message>
        <source>Another program may have undone the change or written the file meanwhile (a configuration manager, a security tool, a network manager): find what rewrites the hosts file, then run the command again</source>
        <translation>可能有别的程序撤销了这次修改，或同时写入了该文件（配置管理工具、安全工具、网络管理程序）：请找出改写 Hosts 文件的程序，然后再次运行该命令</translation>
    </message>
    <message>
        <source>the run could not be recorded in %1: %2</source>
        <translation>无法把这次运行记录到 %1：%2</translation>
    </message>
    <message>
        <source>no standby address passed within %1ms (%2 of %3 answered); testing the candidates</source>
        <translation>没有备用地址在 %1ms 内通过（%3 个中 %2 个有应答）；开始测试候选地址</translation>
    </message>
    <message>
        <source>%1 (%2, a standby address: %3 of %4 passed) for %5</source>
        <translation>%1（%2，备用地址：%4 个中 %3 个通过），用于 %5</translation>
    </message>
    <message>
        <source>the hosts file %1 was written, but read back it does not hold the new pin of %2: %3
%4</source>
        <translation>已写入 Hosts 文件 %1，但读回的内容中没有 %2 的新写入：%3
%4</translation>
    </message>
    <message>
        <source>those of the administrator&apos;s settings</source>
        <translation>管理员设置中的主机名</translation>
    </message>
    <message>
        <source>the schedule pins at most %1 host names, not %2</source>
        <translation>定时运行最多写入 %1 个主机名，而不是 %2 个</translation>
    </message>
    <message>
        <source>the schedule pins only DNS host names (ASCII letters, digits, hyphens and dots, labels of 1 to 63 characters that neither start nor end with a hyphen, 253 in all, not ending in a number), not &quot;%1&quot;</source>
        <translation>定时运行只写入 DNS 主机名（ASCII 字母、数字、连字符和点，每段 1 到 63 个字符且不以连字符开头或结尾，总长不超过 253，不以数字结尾），而不是“%1”</translation>
    </message>
    <message>
        <source>the host name %1 is given twice</source>
        <translation>主机名 %1 给出了两次</translation>
    </message>
    <message>
        <source>&apos;schedule %1&apos; needs an administrator: run it in a console opened with &quot;Run as administrator&quot;, or from Pinglark&apos;s settings</source>
        <translation>“schedule %1”需要管理员：请在“以管理员身份运行”打开的控制台中运行，或在 Pinglark 的设置中操作</translation>
    </message>
    <message>
        <source>&apos;schedule %1&apos; needs root: run &apos;sudo pinglark-cli schedule %1&apos;, or turn it on from Pinglark&apos;s settings</source>
        <translation>“schedule %1”需要 root：请运行“sudo pinglark-cli schedule %1”，或在 Pinglark 的设置中打开</translation>
    </message>
    <message>
        <source>systemd is not running this system, so nothing was changed. To re-pin every %1 hours, add this line to root&apos;s crontab (&apos;sudo crontab -e&apos;):</source>
        <translation>这个系统没有运行 systemd，因此没有做任何修改。要每 %1 小时重新写入一次，请把下面这一行加入 root 的 crontab（“sudo crontab -e”）：</translation>
    </message>
    <message>
        <source>systemd is not running this system, so nothing was changed; remove the pinglark-cli line from root&apos;s crontab (&apos;sudo crontab -e&apos;) if there is one</source>
        <translation>这个系统没有运行 systemd，因此没有做任何修改；如果 root 的 crontab（“sudo crontab -e”）中有 pinglark-cli 那一行，请删除它</translation>
    </message>
    <message>
        <source>refused: %1. The schedule runs the program as the administrator with nobody watching, so it must be the installed copy that only the administrator can change</source>
        <translation>已拒绝：%1。定时运行在无人看管时以管理员身份运行程序，所以它必须是只有管理员能修改的已安装副本</translation>
    </message>
    <message>
        <source>the schedule cannot be turned on: %1</source>
        <translation>无法打开定时运行：%1</translation>
    </message>
    <message>
        <source>the schedule could not be changed: %1</source>
        <translation>无法修改定时运行：%1</translation>
    </message>
    <message>
        <source>%1 passed in %2</source>
        <translation>%1 通过，用时 %2</translation>
    </message>
    <message>
        <source>%1 failed (%2)</source>
        <translation>%1 失败（%2）</translation>
    </message>
    <message>
        <source>the pin the last run left was gone</source>
        <translation>上一次运行写入的行已经不见了</translation>
    </message>
    <message>
        <source>another address had been pinned since the last run</source>
        <translation>自上一次运行以来写入了另一个地址</translation>
    </message>
    <message>
        <source>the hosts file had been reset to its text from before the last write</source>
        <translation>Hosts 文件被重置为上一次写入之前的内容</translation>
    </message>
    <message>
        <source>nothing was pinned</source>
        <translation>没有写入任何地址</translation>
    </message>
    <message>
        <source>kept</source>
        <translation>保留</translation>
    </message>
    <message>
        <source>pinned the standby address %1 (%2 of %3 standbys passed)</source>
        <translation>写入了备用地址 %1（%3 个备用地址中 %2 个通过）</translation>
    </message>
    <message>
        <source>pinned %1, the fastest of %2 passed (%3 tested)</source>
        <translation>写入了 %1，%2 个通过的地址中最快的（测试了 %3 个）</translation>
    </message>
    <message>
        <source>the fastest of the full test is the pinned %1</source>
        <translation>完整测速中最快的正是已写入的 %1</translation>
    </message>
    <message>
        <source>nothing passed (%1 standbys, %2 candidates tested); the file was left as it is</source>
        <translation>没有地址通过（测试了 %1 个备用地址、%2 个候选地址）；文件保持原样</translation>
    </message>
    <message>
        <source>could not write the hosts file: %1</source>
        <translation>无法写入 Hosts 文件：%1</translation>
    </message>
    <message>
        <source>wrote the hosts file, but it did not keep the change: %1</source>
        <translation>已写入 Hosts 文件，但它没有保持这次修改：%1</translation>
    </message>
    <message>
        <source>could not run: %1</source>
        <translation>无法运行：%1</translation>
    </message>
    <message>
        <source>interrupted</source>
        <translation>已中断</translation>
    </message>
    <message>
        <source> (%1 s)</source>
        <translation>（%1 秒）</translation>
    </message>
    <message>
        <source>on, every %1 hours (%2)</source>
        <translation>已打开，每 %1 小时（%2）</translation>
    </message>
    <message>
        <source>on, as %1 says</source>
        <translation>已打开，按 %1 的设定</translation>
    </message>
    <message>
        <source>off</source>
        <translation>已关闭</translation>
    </message>
    <message>
        <source>not available: %1</source>
        <translation>不可用：%1</translation>
    </message>
    <message>
        <source>unknown: %1</source>
        <translation>未知：%1</translation>
    </message>
    <message>
        <source>--hosts needs at least one host name</source>
        <translation>--hosts 至少需要一个主机名</translation>
    </message>
    <message>
        <source>the schedule is on: &apos;pinglark-cli repin --scheduled&apos; runs every %1 hours as the administrator, for %2</source>
        <translation>定时运行已打开：“pinglark-cli repin --scheduled”每 %1 小时以管理员身份运行一次，用于 %2</translation>
    </message>
    <message>
        <source>it is the task \Pinglark\Re-pin of the Task Scheduler; it also runs at logon and after the network changes</source>
        <translation>它是任务计划程序中的任务 \Pinglark\Re-pin；它也会在登录时和网络变化之后运行</translation>
    </message>
    <message>
        <source>&apos;systemctl list-timers pinglark-repin.timer&apos; shows when it runs next</source>
        <translation>“systemctl list-timers pinglark-repin.timer”显示下次运行的时间</translation>
    </message>
    <message>
        <source>the schedule is off; the record of its runs stays</source>
        <translation>定时运行已关闭；运行记录会保留</translation>
    </message>
    <message>
        <source>schedule:   %1</source>
        <translation>定时运行：%1</translation>
    </message>
    <message>
        <source>host names: %1</source>
        <translation>主机名：  %1</translation>
    </message>
    <message>
        <source>next run:   %1</source>
        <translation>下次运行：%1</translation>
    </message>
    <message>
        <source>not known</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>record:     %1</source>
        <translation>记录：    %1</translation>
    </message>
    <message>
        <source>standbys:   %1 (tested %2)</source>
        <translation>备用地址：%1（测试于 %2）</translation>
    </message>
    <message>
        <source>the record could not be read: %1</source>
        <translation>无法读取记录：%1</translation>
    </message>
    <message>
        <source>no run is recorded yet</source>
        <translation>还没有任何运行记录</translation>
    </message>
    <message>
        <source>Last runs, newest first:</source>
        <translation>最近几次运行，最新的在前：</translation>
    </message>
    <message>
        <source>the scheduled run pins at most %1 host names at once, not %2</source>
        <translation>定时运行一次最多写入 %1 个主机名，而不是 %2 个</translation>
    </message>
    <message>
        <source>the scheduled run pins only DNS host names (ASCII letters, digits, hyphens and dots, labels of 1 to 63 characters that neither start nor end with a hyphen, 253 in all, not ending in a number), not &quot;%1&quot;</source>
        <translation>定时运行只写入 DNS 主机名（ASCII 字母、数字、连字符和点，每段 1 到 63 个字符且不以连字符开头或结尾，总长不超过 253，不以数字结尾），而不是“%1”</translation>
    </message>
    <message>
        <source>as the administrator helper only &apos;hosts write ADDRESS --hosts NAMES&apos;, &apos;hosts undo&apos;, &apos;hosts restore VERSION [--force]&apos;, &apos;hosts history --json&apos;, &apos;schedule on&apos;, &apos;schedule off&apos; and &apos;repin --scheduled&apos; on the system&apos;s hosts file are allowed</source>
        <translation>作为管理员助手，只允许对系统的 Hosts 文件执行“hosts write ADDRESS --hosts NAMES”、“hosts undo”、“hosts restore VERSION [--force]”、“hosts history --json”、“schedule on”、“schedule off”和“repin --scheduled”</translation>
    </message>
    <message>
        <source>under pkexec only &apos;hosts write ADDRESS --hosts NAMES&apos;, &apos;hosts undo&apos;, &apos;hosts restore VERSION [--force]&apos;, &apos;hosts history --json&apos;, &apos;schedule on&apos;, &apos;schedule off&apos; and &apos;repin --scheduled&apos; on the system&apos;s hosts file are allowed</source>
        <translation>在 pkexec 下只允许对系统的 Hosts 文件执行“hosts write ADDRESS --hosts NAMES”、“hosts undo”、“hosts restore VERSION [--force]”、“hosts history --json”、“schedule on”、“schedule off”和“repin --scheduled”</translation>
    </message>
</context>
</TS>
