-- The table of the Kestrow collector (kestrow-collector.conf): one row per
-- row of a node's kestrow.txt, its columns named as the file's header names
-- them (PostgreSQL folds the names to lower case), column 41 as
-- evtact_short_text, and the node's name in front.
--
--   createuser kestrow; createdb -O kestrow -E UTF8 -T template0 kestrow
--   psql -U kestrow -d kestrow -f kestrow-table.sql
--
-- The collector hands over every text in UTF-8 (kestrow-to-utf8), so the
-- database is an ordinary UTF-8 one and the texts are searched as text.
-- The bytes of the node's file come back with kestrow_bytes (below).
CREATE TABLE IF NOT EXISTS kestrow_rows (
    node text NOT NULL,
    uniqueinternalid bigint NOT NULL,
    evtm_time bigint NOT NULL,
    evtm_msgnum bigint NOT NULL,
    evtm_color bigint NOT NULL,
    evtm_attrib bigint NOT NULL,
    evtm_token bigint NOT NULL,
    evtm_flags bigint NOT NULL,
    evtm_type bigint NOT NULL,
    evtm_severity text NOT NULL,
    evtm_text text NOT NULL,
    evtm_node text NOT NULL,
    evtm_user text NOT NULL,
    evtm_category text NOT NULL,
    evtm_source text NOT NULL,
    evtm_station text NOT NULL,
    evtm_workload text NOT NULL,
    evtm_pinfo text NOT NULL,
    evtm_bindata text NOT NULL,
    evtm_device text NOT NULL,
    evtm_udata text NOT NULL,
    evtm_tag text NOT NULL,
    evtact_token bigint NOT NULL,
    evtact_seqno bigint NOT NULL,
    evtact_cr_ti bigint NOT NULL,
    evtact_up_ti bigint NOT NULL,
    evtact_node text NOT NULL,
    evtact_user text NOT NULL,
    evtact_cr_id text NOT NULL,
    evtact_up_id text NOT NULL,
    evtact_cond_rc bigint NOT NULL,
    evtact_color bigint NOT NULL,
    evtact_attrib bigint NOT NULL,
    evtact_flags bigint NOT NULL,
    evtact_keyword text NOT NULL,
    evtact_severity text NOT NULL,
    evtact_quiet text NOT NULL,
    evtact_audit text NOT NULL,
    evtact_simul text NOT NULL,
    evtact_status text NOT NULL,
    evtact_cond_op text NOT NULL,
    evtact_short_text text NOT NULL,
    evtact_dest_node text NOT NULL,
    evtact_station text NOT NULL,
    evtact_text text NOT NULL,
    evtact_category text NOT NULL,
    evtact_source text NOT NULL,
    evtact_runid text NOT NULL,
    evtact_runpw text,
    -- The character set of the node's texts, as the collector took them.
    charset text NOT NULL,
    -- How many times the collector received the row: more than 1 after an
    -- agent or the collector restarted and sent it again.
    deliveries integer NOT NULL DEFAULT 1,
    stored_at timestamptz NOT NULL DEFAULT clock_timestamp(),
    -- The identifiers start again at 1 after a purge; the action's creation
    -- time and sequence number tell the rows of before and after apart.
    PRIMARY KEY (node, uniqueinternalid, evtact_cr_ti, evtact_seqno)
);

-- The bytes that a text had in the node's file: the text in the node's
-- character set, each \xHH (the collector's escape for a byte that is no
-- character of it, and for a backslash before "x") the byte HH.
--   SELECT kestrow_bytes(evtm_text, charset) FROM kestrow_rows WHERE ...
CREATE OR REPLACE FUNCTION kestrow_bytes(text_value text, charset text) RETURNS bytea
LANGUAGE plpgsql IMMUTABLE STRICT AS $$
DECLARE
    result bytea := '';
    rest text := text_value;
    at integer;
BEGIN
    LOOP
        at := position('\x' IN rest);
        IF at = 0 THEN
            RETURN result || convert_to(rest, charset);
        END IF;
        result := result || convert_to(substr(rest, 1, at - 1), charset) || decode(substr(rest, at + 2, 2), 'hex');
        rest := substr(rest, at + 4);
    END LOOP;
END
$$;

-- The nodes by the time of their newest row (the collector's clock): a
-- node that stopped sending looks like a quiet one until its silence is
-- longer than expected. kestrow-silent-nodes takes its warning and
-- critical ages from here.
CREATE OR REPLACE VIEW kestrow_nodes AS
    SELECT node, max(stored_at) AS newest, now() - max(stored_at) AS silent_for, count(*) AS rows
    FROM kestrow_rows GROUP BY node;
