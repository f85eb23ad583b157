#!/usr/bin/perl
# Renders every corpus template given on the command line with the reference engine
# (libtemplate-perl), with the options and filters our page renderer forces, and writes each
# output to OUTDIR/<template>.out (an error as "ERROR: <text>").
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/lib";
use Template;
use JSON::PP;
use QuorixReference;

my ($corpus, $vars_file, $outdir, @templates) = @ARGV;
open my $fh, '<:raw', $vars_file or die "$vars_file: $!";
my $vars = do { local $/; JSON::PP->new->decode(<$fh>) };
# The same bytes as our engine sees: text is bytes, not characters.
utf8::encode($_) for grep { defined && !ref } values %$vars;
$vars->{utf8} = $vars->{utf8};

my $tt = Template->new({
    INCLUDE_PATH => [$corpus],
    ABSOLUTE     => 1,
    RELATIVE     => 0,
    STAT_TTL     => 60,
    PRE_CHOMP    => 0,
    POST_CHOMP   => 0,
    PLUGIN_BASE  => 'Quorix::Template::Plugin',
    FILTERS      => QuorixReference::filters(),
    NAMESPACE    => { varcache => qVC->new },
}) or die Template->error;

for my $t (@templates) {
    my $out = '';
    my %copy = %$vars;
    $copy{$_} = ref $vars->{$_} ? JSON::PP->new->decode(JSON::PP->new->encode($vars->{$_})) : $vars->{$_} for keys %$vars;
    $out = "ERROR: " . $tt->error . "\n" unless $tt->process($t, \%copy, \$out);
    open my $o, '>:raw', "$outdir/$t.out" or die "$outdir/$t.out: $!";
    print $o $out;
    close $o;
}
